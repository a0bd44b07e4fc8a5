# The first example: print R0, then stop.
        PRINT
        STOP
