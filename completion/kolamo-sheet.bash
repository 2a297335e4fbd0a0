# bash completion for kolamo-sheet: its commands, then the sheet and map files, pinkalpha and
# --atlas with its file, --page.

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
  elif [[ ${COMP_WORDS[1]} == verify && ${COMP_WORDS[COMP_CWORD - 1]} == --atlas ]]; then
    IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
  elif [[ ${COMP_WORDS[1]} == verify && ${COMP_WORDS[COMP_CWORD - 1]} == --page ]]; then
    return 0  # a page number
  elif [[ ${COMP_WORDS[1]} == verify && $COMP_CWORD -ge 4 ]]; then
    local offered=() word seen i
    for word in pinkalpha --atlas --page; do
      seen=0
      for ((i = 4; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i],,} == "$word" ]] && seen=1
      done
      ((seen)) || offered+=("$word")
    done
    COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
  fi
  return 0
}
complete -F _kolamo_sheet kolamo-sheet
