# The sum of the five words at 100, stored at 110.
        LDI R1, array       # the pointer
        LDI R2, 5           # the count
        LDI R0, 0           # the sum
        LDI R4, 1
loop:   LDX R3, R1, 0
        ADD R0, R3
        INC R1
        SUB R2, R4
        BR ne, loop
        STORE R0, result
        STOP
        .equ result, 110
        .org 100
array:  .word 3, 1, 4, 1, 5
        .dump array, 11
