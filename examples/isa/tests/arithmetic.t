# MOV, INC, SUB, CMP, ADD and TST: results, flags, wrap at 32 bits, clocks.

test "ADD adds R2 to R1"
  set R1 = 5, R2 = 7
  program ADD R1, R2
  run 1 instruction
  expect R1 = 12, R2 = 7, Z = 0, S = 0, T = 12
  expect Pc = 1
  expect Ir = 0xea50
  expect unchanged
end

test "ADD adds R2 to R1: its clocks"
  set R1 = 5, R2 = 7
  program ADD R1, R2
  run 1 instruction
  expect clocks = 5
end

test "ADD wraps at 32 bits"
  set R3 = 0x7fffffff, R4 = 1
  program ADD R3, R4
  run 1 instruction
  expect R3 = -2147483648, S = 1, Z = 0, T = -2147483648
  expect Pc = 1
  expect Ir = 0xeae0
  expect unchanged
end

test "ADD to zero sets Z"
  set R1 = -9, R2 = 9
  program ADD R1, R2
  run 1 instruction
  expect R1 = 0, Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xea50
  expect unchanged
end

test "SUB subtracts"
  set R1 = 3, R2 = 5
  program SUB R1, R2
  run 1 instruction
  expect R1 = -2, Z = 0, S = 1, T = -2
  expect Pc = 1
  expect Ir = 0xe650
  expect unchanged
end

test "SUB subtracts: its clocks"
  set R1 = 3, R2 = 5
  program SUB R1, R2
  run 1 instruction
  expect clocks = 5
end

test "SUB wraps at 32 bits"
  set R6 = -2147483648, R7 = 1
  program SUB R6, R7
  run 1 instruction
  expect R6 = 2147483647, S = 0, T = 2147483647
  expect Pc = 1
  expect Ir = 0xe7b8
  expect unchanged
end

test "CMP sets the flags and keeps the registers"
  set R1 = 4, R2 = 4
  program CMP R1, R2
  run 1 instruction
  expect Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xe850
  expect unchanged
end

test "CMP sets the flags and keeps the registers: its clocks"
  set R1 = 4, R2 = 4
  program CMP R1, R2
  run 1 instruction
  expect clocks = 4
end

test "CMP of a smaller register"
  set R1 = 1, R2 = 2
  program CMP R1, R2
  run 1 instruction
  expect Z = 0, S = 1, T = -1
  expect Pc = 1
  expect Ir = 0xe850
  expect unchanged
end

test "INC adds one"
  set R5 = 41
  program INC R5
  run 1 instruction
  expect R5 = 42, Z = 0, S = 0, T = 42
  expect Pc = 1
  expect Ir = 0xe340
  expect unchanged
end

test "INC adds one: its clocks"
  set R5 = 41
  program INC R5
  run 1 instruction
  expect clocks = 6
end

test "INC wraps at 32 bits"
  set R0 = 2147483647
  program INC R0
  run 1 instruction
  expect R0 = -2147483648, S = 1, T = -2147483648
  expect Pc = 1
  expect Ir = 0xe200
  expect unchanged
end

test "INC of -1 sets Z"
  set R0 = -1
  program INC R0
  run 1 instruction
  expect R0 = 0, Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xe200
  expect unchanged
end

test "MOV copies R[r2] with its flags"
  set R1 = 0, R2 = -8
  program MOV R1, R2
  run 1 instruction
  expect R1 = -8, R2 = -8, S = 1, Z = 0, T = -8
  expect Pc = 1
  expect Ir = 0xe050
  expect unchanged
end

test "MOV copies R[r2] with its flags: its clocks"
  set R1 = 0, R2 = -8
  program MOV R1, R2
  run 1 instruction
  expect clocks = 5
end

test "MOV of zero sets Z"
  set R3 = 5, R4 = 0
  program MOV R3, R4
  run 1 instruction
  expect R3 = 0, Z = 1
  expect Pc = 1
  expect Ir = 0xe0e0
  expect unchanged
end

test "TST sets the flags of R[r1]"
  set R2 = -3
  program TST R2
  run 1 instruction
  expect Z = 0, S = 1, T = -3
  expect Pc = 1
  expect Ir = 0xec80
  expect unchanged
end

test "TST sets the flags of R[r1]: its clocks"
  set R2 = -3
  program TST R2
  run 1 instruction
  expect clocks = 4
end

test "TST of zero"
  set R2 = 0, S = 1
  program TST R2
  run 1 instruction
  expect Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xec80
  expect unchanged
end

# An ALU operation leaves its operands in p1 and p2; the next instruction must not use them.
test "MOV after ADD: T and the flags of the value moved"
  set R1 = 1, R2 = 3, R4 = 0
  program ADD R1, R2
  program MOV R3, R4
  run 2 instructions
  expect R1 = 4, R3 = 0, T = 0, Z = 1, S = 0, Pc = 2
  expect unchanged
end

test "MOV after ADD: T and the flags of the value moved: its clocks"
  set R1 = 1, R2 = 3, R4 = 0
  program ADD R1, R2
  program MOV R3, R4
  run 2 instructions
  expect clocks = 10
end

test "TST after ADD: the flags of the register alone"
  set R1 = 1, R2 = 3, R5 = 0
  program ADD R1, R2
  program TST R5
  run 2 instructions
  expect R1 = 4, T = 0, Z = 1, S = 0, Pc = 2
  expect unchanged
end

test "TST after ADD: the flags of the register alone: its clocks"
  set R1 = 1, R2 = 3, R5 = 0
  program ADD R1, R2
  program TST R5
  run 2 instructions
  expect clocks = 9
end
