#!/usr/bin/env bash
# Checks what kolamo installs and the Debian package built from it:
#   - `cmake --install` into a temporary prefix puts both programs (and every tool of tools/),
#     both man pages, the bash completions and the licence in place;
#   - both man pages render without warnings and cover every option of the usage text;
#   - the completion offers the keywords;
#   - `cpack -G DEB` builds the package and lintian reports no errors on it;
#   - the package installed (dpkg -i as root; otherwise extracted with dpkg -x) composes the
#     samples, and is removed again afterwards.
# Usage: scripts/test-package.sh [build-folder]   (default build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(realpath -m "${1:-build/package}")
# lintian checks the package, man renders the pages, dpkg-shlibdeps and file find its dependencies.
bash scripts/install-packages.sh lintian man-db dpkg-dev file

work=$(mktemp -d)
installed_by_us=""
cleanup() {
  if [[ -n "$installed_by_us" ]]; then
    dpkg_locked --purge kolamo >/dev/null || echo "could not remove the kolamo package again" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "test-package: $*" >&2
  exit 1
}

# dpkg itself does not wait for a package install running at the same time: retry while the lock
# is held.
dpkg_locked() {
  local out
  for _ in $(seq 300); do
    if out=$(dpkg "$@" 2>&1); then
      echo "$out"
      return 0
    fi
    grep -qi 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
    sleep 3
  done
  echo "$out" >&2
  return 1
}

echo "== package build"
bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"

echo "== cmake --install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/kolamo bin/kolamo-signal bin/kolamo-sheet
  share/man/man1/kolamo.1.gz share/man/man1/kolamo-signal.1.gz share/man/man1/kolamo-sheet.1.gz
  share/bash-completion/completions/kolamo share/bash-completion/completions/kolamo-signal
  share/bash-completion/completions/kolamo-sheet
  share/doc/kolamo/copyright share/doc/kolamo/changelog.gz
)
for src in tools/*.cpp; do
  tool="bin/$(basename "$src" .cpp)"
  [[ " ${expected[*]} " == *" $tool "* ]] || expected+=("$tool")
done
for f in "${expected[@]}"; do
  [[ -f "$prefix/$f" ]] || fail "cmake --install did not install $f"
done
for program in "$prefix"/bin/*; do
  [[ -x "$program" ]] || fail "$program is not executable"
done
grep -q "The Kolamo developers" "$prefix/share/doc/kolamo/copyright" ||
  fail "the copyright file does not name the copyright holder"
echo "installed: ${expected[*]}"

echo "== man pages"
for page in kolamo kolamo-signal kolamo-sheet; do
  file="$prefix/share/man/man1/$page.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man reports on $page.1:"$'\n'"$warnings"
  MANWIDTH=80 man -l "$file" 2>/dev/null >"$work/$page.txt"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$section" "$work/$page.txt" || fail "$page.1 has no $section section"
  done
  grep -q "kolamo $version" "$work/$page.txt" || fail "$page.1 does not show version $version"
done
for section in OPTIONS "MAP FILE" ENVIRONMENT FILES EXAMPLES; do
  grep -q "^$section" "$work/kolamo.txt" || fail "kolamo.1 has no $section section"
done
# Every keyword of the usage text (a bare word or a word ending in "=" at the start of a line)
# is documented, and every exit code of the README's table.
# An unknown word prints the usage text and ends with 2.
keywords=$({ "$build/kolamo" help || true; } | sed -n -e 's/^\([A-Za-z0-9]*=\)\[.*/\1/p' -e 's/^\([A-Za-z0-9]*\) \[.*/\1/p')
[[ $(wc -w <<<"$keywords") -ge 50 ]] || fail "too few keywords read from the usage text"
for keyword in $keywords; do
  if [[ $keyword == *= ]]; then match=(-F); else match=(-w); fi
  grep -qi "${match[@]}" -- "$keyword" "$work/kolamo.txt" || fail "kolamo.1 does not document $keyword"
done
for code in $(sed -n 's/^| \([0-9, ]*\) |.*/\1/p' README.md | tr -d ','); do
  grep -qE "^ +([0-9]+, )*$code\b" "$work/kolamo.txt" || fail "kolamo.1 does not list exit code $code"
done
for command in trigger terminate wait-complete run reset --timeout --version; do
  grep -q -- "$command" "$work/kolamo-signal.txt" || fail "kolamo-signal.1 does not document $command"
done
[[ "$("$build/kolamo-signal" --version)" == "kolamo-signal $version" ]] ||
  fail "kolamo-signal --version does not print $version"
for word in verify pinkalpha --help --version; do
  grep -q -- "$word" "$work/kolamo-sheet.txt" || fail "kolamo-sheet.1 does not document $word"
done
[[ "$("$build/kolamo-sheet" --version)" == "kolamo-sheet $version" ]] ||
  fail "kolamo-sheet --version does not print $version"
echo "both pages render without warnings; kolamo.1 documents $(wc -w <<<"$keywords") keywords"

echo "== bash completion"
# Completes the last word of a command line with the installed completion, one reply a line.
complete_line() {
  COMPLETION="$prefix/share/bash-completion/completions/$1" LINE="$2" bash -c '
    source "$COMPLETION"
    COMP_LINE=$LINE
    COMP_POINT=${#LINE}
    read -r -a COMP_WORDS <<<"$LINE"
    [[ $LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$(complete -p "${COMP_WORDS[0]}" | sed "s/.*-F \([^ ]*\) .*/\1/")"
    printf "%s\n" "${COMPREPLY[@]}"'
}
offered=$(complete_line kolamo "kolamo ")
for keyword in $keywords; do
  grep -qix -- "$keyword" <<<"$offered" || fail "the completion does not offer $keyword"
done
[[ "$(complete_line kolamo "kolamo mos")" == mosaic ]] || fail "kolamo mos does not complete to mosaic"
[[ "$(complete_line kolamo "kolamo outf")" == outfile= ]] ||
  fail "kolamo outf does not complete to outfile="
mkdir -p "$work/pics/holiday"
touch "$work/pics/holiday.txt"
[[ "$(complete_line kolamo "kolamo path=$work/pics/hol")" == "$work/pics/holiday" ]] ||
  fail "path= does not complete to folders only"
[[ "$(complete_line kolamo-signal "kolamo-signal wait")" == wait-complete ]] ||
  fail "kolamo-signal wait does not complete to wait-complete"
echo "the completion offers $(wc -l <<<"$offered") keywords"

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kolamo_"$version"_*.deb)
# Read once: grep -q stops reading at its match, and under pipefail the writer's SIGPIPE would
# count as a failure.
info=$(dpkg-deb --info "$deb")
sed -n 's/^ \(Package\|Version\|Architecture\|Depends\):/\1:/p' <<<"$info"
grep -q '^ Depends: .*libpng' <<<"$info" || fail "the package lists no libpng dependency"
# The libraries opened at run time, which the shared-library scan does not see.
for lib in libheif libavif libglib2.0; do
  grep -q "^ Depends: .*$lib" <<<"$info" || fail "the package lists no $lib dependency"
done

echo "== lintian"
# lintian's own status also counts warnings; errors are what this check refuses.
lintian_out=$(lintian "$deb" 2>&1) || true
echo "${lintian_out:-(no tags)}"
if grep -q '^E: ' <<<"$lintian_out"; then
  fail "lintian reports errors on $deb"
fi

echo "== the package composes the samples"
# Packages of this machine are shared by everyone on it: one package check at a time.
exec 9>"${TMPDIR:-/tmp}/kolamo-package-check.lock"
flock 9
if [[ $(id -u) -eq 0 ]] && ! dpkg-query -W kolamo >/dev/null 2>&1; then
  dpkg_locked -i "$deb" >/dev/null
  installed_by_us=yes
  program=/usr/bin/kolamo
  [[ "$(man -w kolamo)" == /usr/share/man/man1/kolamo.1.gz ]] || fail "man does not find kolamo(1)"
else
  echo "not root or kolamo already installed: extracting with dpkg -x instead of installing"
  dpkg -x "$deb" "$work/extracted"
  program="$work/extracted/usr/bin/kolamo"
fi
args=(path=samples mosaic firstfile sequential filename outwidth=640 outheight=360
      minmosaicx=80 minmosaicy=60 maxmosaicx=260 maxmosaicy=200)
compose() {
  local status=0
  env -u DISPLAY "$1" "${args[@]}" map="$2.map" outfile="$2.bmp" >"$2.log" 2>&1 || status=$?
  [[ $status -eq 0 || $status -eq 99 ]] || fail "$1 ended with exit code $status: $(cat "$2.log")"
}
compose "$program" "$work/installed"
compose "$build/kolamo" "$work/built"
[[ "$(head -c 2 "$work/installed.bmp")" == BM ]] || fail "the installed kolamo wrote no BMP"
cmp -s "$work/installed.bmp" "$work/built.bmp" || fail "the installed kolamo composes another picture"
[[ $(wc -l <"$work/installed.map") -ge 2 ]] || fail "the installed kolamo placed fewer than two pictures"
echo "$program composed $(wc -l <"$work/installed.map") samples into a $(stat -c %s "$work/installed.bmp")-byte BMP"

if [[ -n "$installed_by_us" ]]; then
  dpkg_locked --purge kolamo >/dev/null
  installed_by_us=""
  ! dpkg-query -W -f='${Status}' kolamo 2>/dev/null | grep -q ' installed' ||
    fail "kolamo is still installed"
  [[ ! -e /usr/bin/kolamo ]] || fail "/usr/bin/kolamo is still there after the removal"
  echo "installed with dpkg -i and removed again"
fi
