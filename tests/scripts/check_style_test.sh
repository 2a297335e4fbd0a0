#!/usr/bin/env bash
# scripts/check-style.sh must fail when clang-tidy fails or warns, and pass only when it runs
# clean: each case puts a stand-in clang-tidy in its place.
#   check_style_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stand_in() {  # NAME EXIT-CODE OUTPUT
  printf '#!/bin/sh\necho "%s"\nexit %s\n' "$3" "$2" >"$work/$1"
  chmod +x "$work/$1"
}
stand_in failing 1 "clang-tidy: cannot load the compilation database"
stand_in warning 0 "app/main.cpp:1:1: warning: something to fix [bugprone-x]"
stand_in clean 0 ""

status=0
expect() {  # STAND-IN EXPECTED-EXIT-CODE
  out=$(KOLAMO_CLANG_TIDY="$work/$1" bash "$source_dir/scripts/check-style.sh" "$work/build" 2>&1)
  code=$?
  if [[ $code -ne $2 ]]; then
    echo "with a $1 clang-tidy the style check exited $code, expected $2:"
    echo "$out"
    status=1
  else
    echo "with a $1 clang-tidy the style check exited $code"
  fi
}
expect failing 1
expect warning 1
expect clean 0
expect "missing-binary" 1
exit $status
