# LOAD, STORE, LDI, STX and LDX: memory at both ends, immediates, the low field, clocks.

test "LOAD takes a word of memory"
  set M[100] = -5
  program LOAD R3, 100
  run 1 instruction
  expect R3 = -5, Pc = 1, Mar = 100, Mdr = -5
  expect Ir = 0xc64
  expect instructions = 1
  expect unchanged
end

test "LOAD takes a word of memory: its clocks"
  set M[100] = -5
  program LOAD R3, 100
  run 1 instruction
  expect clocks = 6
end

test "LOAD from the last address"
  set M[1023] = 0x7fffffff
  program LOAD R0, 1023
  run 1 instruction
  expect R0 = 2147483647
  expect Pc = 1
  expect Ir = 0x3ff
  expect unchanged
end

test "STORE puts a register in memory"
  set R2 = 77
  program STORE R2, 50
  run 1 instruction
  expect M[50] = 77, R2 = 77
  expect Pc = 1
  expect Ir = 0x2832
  expect unchanged
end

test "STORE puts a register in memory: its clocks"
  set R2 = 77
  program STORE R2, 50
  run 1 instruction
  expect clocks = 7
end

test "STORE to address 0 overwrites the program's first word"
  set R5 = 9
  program STORE R5, 0
  run 1 instruction
  expect M[0] = 9
  expect Pc = 1
  expect Ir = 0x3400
  expect unchanged
end

test "LDI loads the number in its ads field"
  program LDI R5, 1023
  run 1 instruction
  expect R5 = 1023
  expect Pc = 1
  expect Ir = 0x57ff
  expect unchanged
end

test "LDI loads the number in its ads field: its clocks"
  program LDI R5, 1023
  run 1 instruction
  expect clocks = 5
end

test "LDI keeps the flags"
  set Z = 1, S = 1
  program LDI R1, 0
  run 1 instruction
  expect R1 = 0, Z = 1, S = 1
  expect Pc = 1
  expect Ir = 0x4400
  expect unchanged
end

test "STX stores R[r1] at the address in R[r2]"
  set R4 = 123, R6 = 1023
  program STX R4, R6
  run 1 instruction
  expect M[1023] = 123
  expect Pc = 1
  expect Ir = 0xe530
  expect unchanged
end

test "STX stores R[r1] at the address in R[r2]: its clocks"
  set R4 = 123, R6 = 1023
  program STX R4, R6
  run 1 instruction
  expect clocks = 7
end

test "STX wraps its address at 1024"
  set R4 = 4, R6 = 1029
  program STX R4, R6
  run 1 instruction
  expect M[5] = 4
  expect Pc = 1
  expect Ir = 0xe530
  expect unchanged
end

test "LDX loads from R[r2] + k, with the flags of the word"
  set R2 = 98, M[100] = -1
  program LDX R4, R2, 2
  run 1 instruction
  expect R4 = -1, Z = 0, S = 1, T = -1
  expect Pc = 1
  expect Ir = 0xef12
  expect unchanged
end

test "LDX loads from R[r2] + k, with the flags of the word: its clocks"
  set R2 = 98, M[100] = -1
  program LDX R4, R2, 2
  run 1 instruction
  expect clocks = 8
end

test "LDX of a zero sets Z"
  set R2 = 1016, R4 = 3
  program LDX R4, R2, 7
  run 1 instruction
  expect R4 = 0, Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xef17
  expect unchanged
end

test "STORE of R7, whose number as a condition never holds"
  set R7 = 5
  program STORE R7, 40
  run 1 instruction
  expect M[40] = 5, Pc = 1
  expect unchanged
end

test "STORE of R7, whose number as a condition never holds: its clocks"
  set R7 = 5
  program STORE R7, 40
  run 1 instruction
  expect clocks = 7
end
