# Uses the tutorial's new instruction: 21 doubled.
        .isa "double.mc"
        LDI R0, 21
        DOUBLE R0
        PRINT
        STOP
