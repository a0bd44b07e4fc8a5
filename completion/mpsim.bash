# bash completion for the mpsim programs: their options, then files.
_mpsim_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} options
  case $1 in
    *mpsim-debug) options="--listing --microsteps --limit --timing --interactive -i --source --help" ;;
    *mpsim-asm) options="--output -o --listing -l --disassemble -d --isa --help -h" ;;
    *mpsim-test) options="--microcode -m --isa --tap --junit --csv --coverage --jobs -j --help -h" ;;
    *mpsim-check)
      options="--strict --timing --format=text --format=json --help -h"
      if [[ $cur == --no-* ]]; then
        options+=" $("$1" --help 2>/dev/null | awk '/^Rules:/ {r = 1; next} r {print "--no-" $1}')"
      fi
      ;;
    *mpsim-lsp) options="--stdio --version --help -h" ;;
    *) options="" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _mpsim_complete mpsim mpsim-debug mpsim-asm mpsim-test mpsim-check mpsim-lsp
