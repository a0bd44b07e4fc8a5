# SWAP, and the two instructions whose rows it shares or took.
isa "swap.mc"

test "SWAP exchanges two registers"
  set R1 = 5, R2 = -7
  program SWAP R1, R2
  run 1 instruction
  expect R1 = -7, R2 = 5, clocks = 6
end

test "SUB still ends in ADD's last row"
  set R1 = 9, R2 = 4
  program SUB R1, R2
  run 1 instruction
  expect R1 = 5, clocks = 5
end

test "ADD as before"
  set R1 = 9, R2 = 4
  program ADD R1, R2
  run 1 instruction
  expect R1 = 13, clocks = 5
end
