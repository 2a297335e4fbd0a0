# bash completion for kolamo-sheet: its commands, then the sheet and map files and pinkalpha.

_kolamo_sheet() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local IFS=$' \t\n'
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "verify --help --version" -- "$cur"))
  elif [[ ${COMP_WORDS[1]} == verify && ($COMP_CWORD -eq 2 || $COMP_CWORD -eq 3) ]]; then
    IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
  elif [[ ${COMP_WORDS[1]} == verify && $COMP_CWORD -eq 4 ]]; then
    COMPREPLY=($(compgen -W "pinkalpha" -- "$cur"))
  fi
  return 0
}
complete -F _kolamo_sheet kolamo-sheet
