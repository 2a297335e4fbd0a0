#!/usr/bin/env bash
# scripts/check-layers.sh must fail when a lower layer's unit test includes a header of a later
# layer (app/ here, or a test header of tests/app/), and pass on the same tree without it: each
# case runs the script from a small copy of the tree, against the libraries of a real build.
#   check_layers_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree of empty layer folders and one test per layer folder; $1 is the catalogue test's text.
make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts"
  cp "$source_dir/scripts/check-layers.sh" "$work/tree/scripts/"
  for layer in platform decode catalogue layout placement app; do
    mkdir -p "$work/tree/$layer" "$work/tree/tests/$layer"
  done
  printf '#include "app/state.h"\n' >"$work/tree/tests/app/state_test.cpp"
  printf '%s\n' "$1" >"$work/tree/tests/catalogue/list_order_test.cpp"
}

status=0
expect() {  # LABEL CATALOGUE-TEST EXPECTED-EXIT-CODE EXPECTED-LINE
  make_tree "$2"
  out=$(bash "$work/tree/scripts/check-layers.sh" "$build_dir" 2>&1)
  code=$?
  if [[ $code -ne $3 || $out != *"$4"* ]]; then
    echo "$1: the layers check exited $code, expected $3 with the line '$4':"
    echo "$out"
    status=1
  else
    echo "$1: the layers check exited $code"
  fi
}
expect "a catalogue test including app/" '#include "app/state.h"' 1 \
  "layers: tests/catalogue/ includes a header of app/:"
expect "a catalogue test including a test header of tests/app/" '  #include "tests/app/rig.h"' 1 \
  "layers: tests/catalogue/ includes a header of app/:"
expect "a catalogue test including only its own layer" '#include "catalogue/list_order.h"' 0 \
  "layers: platform decode catalogue layout placement app"
exit $status
