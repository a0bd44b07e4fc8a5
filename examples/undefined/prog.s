# An instruction without microcode ends the run with "undef opcode".
        LDI R0, 42
        PRINT
        i 4 0 0             # op 4: decode sends it to "undef opcode"
        STOP                # never reached
        .dump 0, 4
