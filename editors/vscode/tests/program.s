# SYNTAX TEST "source.mpsim-program" "labels, mnemonics, operands, directives"
        .isa "isa.mc"
#       ^^^^ keyword.control.directive.mpsim
#            ^^^^^^^^ string.quoted.double.mpsim
start:  LDI R0, 5           # the count
# <----- entity.name.label.mpsim
#       ^^^ entity.name.function.mnemonic.mpsim
#           ^^ variable.language.register.mpsim
#               ^ constant.numeric.mpsim
#                           ^^^^^^^^^^^ comment.line.number-sign.mpsim
        BR ge, start
#       ^^ entity.name.function.mnemonic.mpsim
#          ^^ constant.language.condition.mpsim
data:   .word 1, -2, 0x10, 'A'
#       ^^^^^ keyword.control.directive.mpsim
#                    ^^^^ constant.numeric.mpsim
#                          ^^^ constant.character.mpsim
