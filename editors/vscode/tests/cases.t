# SYNTAX TEST "source.mpsim-tests" "cases and their lines"
test "ADD adds"
# <---- keyword.control.mpsim
#    ^^^^^^^^^^ string.quoted.double.mpsim
  set R1 = 5, Z = 1
# ^^^ keyword.control.mpsim
#     ^^ variable.language.register.mpsim
#             ^ variable.language.register.mpsim
  program ADD R1, R2
# ^^^^^^^ keyword.control.mpsim
#         ^^^ entity.name.function.mnemonic.mpsim
  run 1 instruction
#       ^^^^^^^^^^^ keyword.other.mpsim
  expect R1 = 12, clocks = 5
#                 ^^^^^^ variable.language.register.mpsim
end
# <--- keyword.control.mpsim
