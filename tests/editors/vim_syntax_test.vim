" Vim with editors/vim on its runtime path: the file types are detected and the words of the
" syntax-test fixtures of the VS Code grammar (MPSIM_FIXTURES) get their highlight groups; a
" Perl test file and an assembler file stay what they are. Run by CTest as
"   vim -Nu NONE -i NONE -es --cmd "set rtp^=editors/vim" -S vim_syntax_test.vim
let s:failures = []
let s:dir = $MPSIM_FIXTURES

function! s:Expect(file, filetype, checks) abort
  execute 'edit ' . fnameescape(a:file)
  if &filetype !=# a:filetype
    call add(s:failures, printf('%s: file type "%s", not "%s"', a:file, &filetype, a:filetype))
  endif
  for [line, text, group] in a:checks
    let column = stridx(getline(line), text) + 1
    let name = synIDattr(synID(line, column, 1), 'name')
    if column == 0 || name !=# group
      call add(s:failures, printf('%s:%d "%s": %s, not %s', a:file, line, text, name, group))
    endif
  endfor
  bwipeout!
endfunction

filetype plugin on
syntax on
call s:Expect(s:dir . '/rows.mc', 'mpsim_microcode', [
      \ [2, 'fetch', 'mpsimLabel'], [2, 'Mar', 'mpsimRegister'], [2, '<-', 'mpsimOperator'],
      \ [2, '# the next', 'mpsimComment'], [9, 'read', 'mpsimAction'],
      \ [15, 'decode', 'mpsimJump'], [18, '.instruction', 'mpsimDirective'],
      \ [18, 'ADD', 'mpsimMnemonic'], [26, 'xop 5', 'mpsimLabel'], [26, 'R[r1]', 'mpsimRegister'],
      \ [30, 'goto', 'mpsimJump'], [30, 'fetch', 'mpsimTarget'], [30, 'unless', 'mpsimJump'],
      \ [35, '@12', 'mpsimPlace']])
call s:Expect(s:dir . '/program.s', 'mpsim_program', [
      \ [2, '.isa', 'mpsimDirective'], [2, '"isa.mc"', 'mpsimString'], [5, 'start', 'mpsimLabel'],
      \ [5, 'LDI', 'mpsimMnemonic'], [5, 'R0', 'mpsimRegister'], [5, '# the count', 'mpsimComment'],
      \ [11, 'BR', 'mpsimMnemonic'], [11, 'ge', 'mpsimCondition'], [14, "'A'", 'mpsimCharacter']])
call s:Expect(s:dir . '/cases.t', 'mpsim_tests', [
      \ [2, 'test', 'mpsimKeyword'], [2, '"ADD adds"', 'mpsimString'], [5, 'R1', 'mpsimState'],
      \ [9, 'ADD', 'mpsimMnemonic'], [12, 'instruction', 'mpsimWord'], [14, 'clocks', 'mpsimState']])

" Other languages' files of the same endings.
let s:other = tempname()
call mkdir(s:other)
call writefile(['use Test::More;', 'ok(1);'], s:other . '/basic.t')
call writefile(['        movl $1, %eax'], s:other . '/start.s')
for s:file in ['/basic.t', '/start.s']
  execute 'edit ' . fnameescape(s:other . s:file)
  if &filetype =~# '^mpsim'
    call add(s:failures, s:file . ': read as ' . &filetype)
  endif
  bwipeout!
endfor
call delete(s:other, 'rf')

if empty(s:failures)
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit
