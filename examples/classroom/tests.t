# The class's cases for the task: LDI and INC and their flags, 10 points in all. Clocks are
# left to each design: a faster INC is no fault. The hidden case counts, but a student's
# feedback only says whether it passed.
isa "task.mc"

test "LDI loads a number"
  points 2
  program LDI R3, 700
  run 1 instruction
  expect R3 = 700
  expect unchanged
end

test "INC adds one"
  points 3
  set R1 = 41
  program INC R1
  run 1 instruction
  expect R1 = 42, Z = 0, S = 0
end

test "INC of -1 gives zero and sets Z"
  points 2
  hidden
  set R6 = -1
  program INC R6
  run 1 instruction
  expect R6 = 0, Z = 1, S = 0
end

test "a program: LDI, INC, PRINT, STOP"
  points 3
  program LDI R0, 9
  program INC R0
  program PRINT
  program STOP
  run to end
  expect output "10"
  expect end = stop
end
