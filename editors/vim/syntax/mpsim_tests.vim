" A test file of mpsim-test: cases of a state, a program, a run and what must hold.
if exists('b:current_syntax') | finish | endif

syntax match mpsimComment "#.*$" contains=@Spell
syntax match mpsimNumber "\<\%(0[xX]\x\+\|\d\+\)\>"
syntax match mpsimString +"[^"]*"+
syntax match mpsimState "\<\%(R[0-7]\|Pc\|Ir\|Mar\|Mdr\|T\|Z\|S\|mpc\|clocks\)\>\|\<M\ze\["
syntax match mpsimKeyword "^\s*\%(isa\|test\|set\|records\|run\|limit\|expect\|todo\|skip\|points\|hidden\|end\)\>"
syntax match mpsimKeyword "^\s*program\>" nextgroup=mpsimMnemonic skipwhite
syntax match mpsimMnemonic "\h\w*" contained
syntax keyword mpsimWord instruction instructions microstep microsteps to row unchanged output stop undef done

highlight default link mpsimComment Comment
highlight default link mpsimNumber Number
highlight default link mpsimString String
highlight default link mpsimState Identifier
highlight default link mpsimKeyword Statement
highlight default link mpsimMnemonic Function
highlight default link mpsimWord Type

let b:current_syntax = 'mpsim_tests'
