# bash completion for kolamo: offers its keywords, and folders or files after the keywords that
# take them.

_kolamo() {
  local keywords="path= map= outwidth= outheight= minwidth= minheight= outfile= fillbuf=
    minmosaicx= minmosaicy= maxmosaicx= maxmosaicy= maxscale= minscale= hwnd= filedelay=
    bgfirst pinkalpha vexaspacing stoponerr noscale maxerr= color background filename
    alwaysfilename mosaic skipblank sequential firstfile nodupes checkflip stretch
    biggestfirst smallestfirst bigxfirst smallxfirst bigyfirst smallyfirst force43
    YesIMeanIt Server randomfill firstfill randomsize hquadrants= vquadrants= randomquads
    returncount returnfailed needoffs needvpag monitors atlas= centre center fill blurfill
    bgcolour= bgcolor= monitorlayout= every= shuffle seed= monitorpath= autorotate colourmanage
    moreformats frameformat= trim shrink pot padding= extrude= pages"
  # The word under the cursor as typed, "=" included: readline may have split it there.
  local line=${COMP_LINE:0:COMP_POINT}
  local word=${line##*[[:space:]]}
  COMPREPLY=()
  if [[ $word != *=* ]]; then
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$keywords" -- "$word"))
    # A keyword that takes a value goes on with its value, not with a space.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return 0
  fi
  local key=${word%%=*} value=${word#*=} prefix=""
  # When "=" does not split words, the replies must carry the keyword too.
  [[ $COMP_WORDBREAKS == *=* ]] || prefix="$key="
  local IFS=$'\n'
  case ${key,,} in
    path)
      COMPREPLY=($(compgen -d -P "$prefix" -- "$value"))
      compopt -o filenames 2>/dev/null
      ;;
    frameformat)
      COMPREPLY=($(compgen -W "hash array libgdx css" -P "$prefix" -- "$value"))
      ;;
    map | outfile | fillbuf | atlas)
      COMPREPLY=($(compgen -f -P "$prefix" -- "$value"))
      compopt -o filenames 2>/dev/null
      ;;
  esac
  return 0
}
complete -F _kolamo kolamo
