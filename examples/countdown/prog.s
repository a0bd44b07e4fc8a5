# Count down from 5 to 0, printing each number.
        LDI R0, 5
        LDI R4, 1           # the step
loop:   PRINT
        SUB R0, R4
        BR ge, loop         # again while R0 >= 0
        STOP
