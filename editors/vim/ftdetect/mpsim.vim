" mpsim's files: microcode sources (.mc); programs (.s) and test files (.t) where they are
" mpsim's, since other languages use those endings too: a program names its instruction set
" with .isa or lies beside a microcode source or an mpgm.txt, a test file begins with a case.
autocmd BufRead,BufNewFile *.mc setlocal filetype=mpsim_microcode
autocmd BufRead,BufNewFile *.s
      \ if search('^\s*\%(\h\w*:\s*\)\=\.isa\s\+"', 'nw') || !empty(glob(expand('<afile>:p:h') . '/*.mc'))
      \   || filereadable(expand('<afile>:p:h') . '/mpgm.txt') |
      \   setlocal filetype=mpsim_program |
      \ endif
autocmd BufRead,BufNewFile *.t
      \ if search('^\s*\%(test\|isa\)\s\+"', 'nw') | setlocal filetype=mpsim_tests | endif
