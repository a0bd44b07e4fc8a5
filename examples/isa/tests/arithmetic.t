# MOV, INC, SUB, CMP, ADD and TST: results, flags, wrap at 32 bits, clocks.

test "ADD adds R3 to R1"
  set R1 = 5, R3 = 7
  program ADD R1, R3
  run 1 instruction
  expect R1 = 12, R3 = 7, Z = 0, S = 0, T = 12
  expect Pc = 1
  expect Ir = 0xea58
  expect unchanged
end

test "ADD adds R3 to R1: its clocks"
  set R1 = 5, R3 = 7
  program ADD R1, R3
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
  set R1 = -9, R3 = 9
  program ADD R1, R3
  run 1 instruction
  expect R1 = 0, Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xea58
  expect unchanged
end

test "SUB subtracts"
  set R4 = 3, R5 = 5
  program SUB R4, R5
  run 1 instruction
  expect R4 = -2, Z = 0, S = 1, T = -2
  expect Pc = 1
  expect Ir = 0xe728
  expect unchanged
end

test "SUB subtracts: its clocks"
  set R4 = 3, R5 = 5
  program SUB R4, R5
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
  set R3 = 4, R5 = 4
  program CMP R3, R5
  run 1 instruction
  expect Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xe8e8
  expect unchanged
end

test "CMP sets the flags and keeps the registers: its clocks"
  set R3 = 4, R5 = 4
  program CMP R3, R5
  run 1 instruction
  expect clocks = 4
end

test "CMP of a smaller register"
  set R3 = 1, R5 = 2
  program CMP R3, R5
  run 1 instruction
  expect Z = 0, S = 1, T = -1
  expect Pc = 1
  expect Ir = 0xe8e8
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
  set R6 = 2147483647
  program INC R6
  run 1 instruction
  expect R6 = -2147483648, S = 1, T = -2147483648
  expect Pc = 1
  expect Ir = 0xe380
  expect unchanged
end

test "INC of -1 sets Z"
  set R6 = -1
  program INC R6
  run 1 instruction
  expect R6 = 0, Z = 1, S = 0
  expect Pc = 1
  expect Ir = 0xe380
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
  set R1 = 1, R5 = 3, R4 = 0
  program ADD R1, R5
  program MOV R3, R4
  run 2 instructions
  expect R1 = 4, R3 = 0, T = 0, Z = 1, S = 0, Pc = 2
  expect unchanged
end

test "MOV after ADD: T and the flags of the value moved: its clocks"
  set R1 = 1, R5 = 3, R4 = 0
  program ADD R1, R5
  program MOV R3, R4
  run 2 instructions
  expect clocks = 10
end

test "TST after ADD: the flags of the register alone"
  set R1 = 1, R3 = 3, R5 = 0
  program ADD R1, R3
  program TST R5
  run 2 instructions
  expect R1 = 4, T = 0, Z = 1, S = 0, Pc = 2
  expect unchanged
end

test "TST after ADD: the flags of the register alone: its clocks"
  set R1 = 1, R3 = 3, R5 = 0
  program ADD R1, R3
  program TST R5
  run 2 instructions
  expect clocks = 9
end
