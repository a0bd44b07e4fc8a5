# BR under each condition, taken and not taken; STOP, PRINT and undefined instructions.

test "BR al is always taken"
  program BR al, 9
  run 1 instruction
  expect Pc = 9
  expect Ir = 0x6009
  expect unchanged
end

test "BR al is always taken: its clocks"
  program BR al, 9
  run 1 instruction
  expect clocks = 5
end

test "BR nv is never taken"
  program BR nv, 9
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x7c09
  expect unchanged
end

test "BR nv is never taken: its clocks"
  program BR nv, 9
  run 1 instruction
  expect clocks = 4
end

test "BR eq taken on Z"
  set Z = 1
  program BR eq, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x6407
  expect unchanged
end

test "BR eq not taken without Z"
  set Z = 0
  program BR eq, 7
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x6407
  expect unchanged
end

test "BR ne taken without Z"
  set Z = 0
  program BR ne, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x6807
  expect unchanged
end

test "BR ne not taken on Z"
  set Z = 1
  program BR ne, 7
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x6807
  expect unchanged
end

test "BR lt taken on S"
  set S = 1
  program BR lt, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x6c07
  expect unchanged
end

test "BR lt not taken without S"
  program BR lt, 7
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x6c07
  expect unchanged
end

test "BR le taken on Z"
  set Z = 1
  program BR le, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x7007
  expect unchanged
end

test "BR le taken on S"
  set S = 1
  program BR le, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x7007
  expect unchanged
end

test "BR le not taken on neither"
  program BR le, 7
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x7007
  expect unchanged
end

test "BR ge taken on neither"
  program BR ge, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x7407
  expect unchanged
end

test "BR ge taken on Z"
  set Z = 1
  program BR ge, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x7407
  expect unchanged
end

test "BR ge not taken on S"
  set S = 1
  program BR ge, 7
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x7407
  expect unchanged
end

test "BR pl taken without S"
  program BR pl, 7
  run 1 instruction
  expect Pc = 7
  expect Ir = 0x7807
  expect unchanged
end

test "BR pl not taken on S"
  set S = 1
  program BR pl, 7
  run 1 instruction
  expect Pc = 1
  expect Ir = 0x7807
  expect unchanged
end

test "PRINT prints R0 and the run goes on"
  set R0 = -12
  program PRINT
  program STOP
  run to end
  expect output "-12"
  expect end = stop, instructions = 1
end

test "PRINT prints R0 and the run goes on: its clocks"
  set R0 = -12
  program PRINT
  program STOP
  run to end
  expect clocks = 7
end

test "an undefined op ends the run"
  program i 4 0 0
  run to end
  expect end = undef
end

test "an undefined op ends the run: its clocks"
  program i 4 0 0
  run to end
  expect clocks = 4
end

test "a whole program: the sum of five words"
  program         LDI R1, array
  program         LDI R2, 5
  program         LDI R0, 0
  program         LDI R4, 1
  program loop:   LDX R3, R1, 0
  program         ADD R0, R3
  program         INC R1
  program         SUB R2, R4
  program         BR ne, loop
  program         PRINT
  program         STOP
  program         .org 100
  program array:  .word 3, 1, 4, 1, 5
  run to end
  expect output "14"
  expect R0 = 14, end = stop, instructions = 30
end

test "a whole program: the sum of five words: its clocks"
  program         LDI R1, array
  program         LDI R2, 5
  program         LDI R0, 0
  program         LDI R4, 1
  program loop:   LDX R3, R1, 0
  program         ADD R0, R3
  program         INC R1
  program         SUB R2, R4
  program         BR ne, loop
  program         PRINT
  program         STOP
  program         .org 100
  program array:  .word 3, 1, 4, 1, 5
  run to end
  expect clocks = 171
end
