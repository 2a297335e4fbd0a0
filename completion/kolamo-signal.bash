# bash completion for kolamo-signal: its commands, and --timeout after the commands that wait.

_kolamo_signal() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local IFS=$' \t\n'
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "trigger terminate wait-complete run reset --help --version" -- "$cur"))
  elif [[ $COMP_CWORD -eq 2 && ${COMP_WORDS[1]} == @(wait-complete|run) ]]; then
    COMPREPLY=($(compgen -W "--timeout" -- "$cur"))
  fi
  return 0
}
complete -F _kolamo_signal kolamo-signal
