" A microcode source of mpsim: rows of labels and actions, .instruction declarations.
if exists('b:current_syntax') | finish | endif

syntax match mpsimComment "#.*$" contains=@Spell
syntax match mpsimNumber "\<\%(0[xX]\x\+\|\d\+\)\>"
syntax match mpsimRegister "\<\%(Pc\|Ir\|Mar\|Mdr\|T\|bus\|p1\|p2\|muxi1\|rx\|ads\|low\)\>"
syntax match mpsimRegister "\<R\[\s*\%(rx\|r\|r1\|r2\)\s*\]\|\<M\[\s*Mar\s*\]"
syntax match mpsimOperator "<-\|[+-]"
syntax keyword mpsimAction read write nop cond pos
syntax keyword mpsimJump decode unless
syntax match mpsimJump "\<goto\>" nextgroup=mpsimTarget skipwhite
syntax match mpsimTarget "\<\%(x\=op\s\+\d\+\|\h\w*\)\>" contained
syntax match mpsimLabel "^\s*\h\w*\s*:"me=e-1
syntax match mpsimLabel "\<x\=op\s\+\d\+\s*:"me=e-1
syntax match mpsimPlace "@\s*\d\+"
syntax match mpsimDirective "^\s*\.instruction\>" nextgroup=mpsimMnemonic skipwhite
syntax match mpsimMnemonic "\h\w*" contained

highlight default link mpsimComment Comment
highlight default link mpsimNumber Number
highlight default link mpsimRegister Identifier
highlight default link mpsimOperator Operator
highlight default link mpsimAction Statement
highlight default link mpsimJump Conditional
highlight default link mpsimTarget Label
highlight default link mpsimLabel Label
highlight default link mpsimPlace PreProc
highlight default link mpsimDirective PreProc
highlight default link mpsimMnemonic Function

let b:current_syntax = 'mpsim_microcode'
