# 6 times 7 by repeated addition; the product is printed and stored at 50.
        LDI R1, 6
        LDI R2, 7           # times
        LDI R0, 0           # the product
        LDI R4, 1
loop:   ADD R0, R1
        SUB R2, R4
        BR ne, loop
        PRINT
        STORE R0, product
        STOP
        .equ product, 50
        .dump product, 1
