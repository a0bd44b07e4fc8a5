# The first ten Fibonacci numbers, printed.
        LDI R0, 0           # a
        LDI R1, 1           # b
        LDI R2, 10          # count
        LDI R4, 1
loop:   PRINT               # a
        MOV R3, R1
        ADD R1, R0          # b <- a + b
        MOV R0, R3          # a <- the old b
        SUB R2, R4
        BR ne, loop
        STOP
