# The class's cases for the task: LDI and INC and their flags. Clocks are left to each
# design: a faster INC is no fault.
isa "task.mc"

test "LDI loads a number"
  program LDI R3, 700
  run 1 instruction
  expect R3 = 700, clocks = 5
  expect unchanged
end

test "INC adds one"
  set R1 = 41
  program INC R1
  run 1 instruction
  expect R1 = 42, Z = 0, S = 0
end

test "INC of -1 gives zero and sets Z"
  set R6 = -1
  program INC R6
  run 1 instruction
  expect R6 = 0, Z = 1, S = 0
end

test "a program: LDI, INC, PRINT, STOP"
  program LDI R0, 9
  program INC R0
  program PRINT
  program STOP
  run to end
  expect output "10"
  expect end = stop
end
