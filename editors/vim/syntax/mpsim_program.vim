" A program of mpsim in the mnemonics of an instruction set.
if exists('b:current_syntax') | finish | endif

syntax match mpsimComment "#.*$" contains=@Spell
syntax match mpsimNumber "\<\%(0[xX]\x\+\|\d\+\)\>"
syntax match mpsimString +"[^"]*"+
syntax match mpsimCharacter "'\%(\\.\|[^'\\]\)'"
syntax match mpsimRegister "\<[Rr][0-7]\>"
syntax keyword mpsimCondition al eq ne lt le ge pl nv
syntax match mpsimMnemonic "\%(^\s*\%(\h\w*\s*:\s*\)\=\)\@<=\h\w*\>"
syntax match mpsimLabel "^\s*\h\w*\ze\s*:"
syntax match mpsimDirective "\.\%(isa\|org\|word\|dump\|trace\|equ\)\>"

highlight default link mpsimComment Comment
highlight default link mpsimNumber Number
highlight default link mpsimString String
highlight default link mpsimCharacter Character
highlight default link mpsimRegister Identifier
highlight default link mpsimCondition Constant
highlight default link mpsimMnemonic Function
highlight default link mpsimLabel Label
highlight default link mpsimDirective PreProc

let b:current_syntax = 'mpsim_program'
