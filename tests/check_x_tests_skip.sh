#!/usr/bin/env bash
# Runs the tests that need a private X server with a PATH that holds no Xvfb: each one must be
# skipped with its reason, none may fail or pass.
#   check_x_tests_skip.sh TEST-PROGRAM GTEST-FILTER [TEST-PROGRAM GTEST-FILTER]...
set -uo pipefail
status=0
while [[ $# -ge 2 ]]; do
  program=$1 filter=$2
  shift 2
  out=$(env PATH=/nonexistent "$program" --gtest_filter="$filter" 2>&1)
  code=$?
  skipped=$(grep -o '^\[  SKIPPED \] [0-9]* tests\?' <<<"$out" | grep -o '[0-9]*')
  ran=$(grep -o '^\[==========\] [0-9]* tests\? from .* ran' <<<"$out" | grep -o '^[^0-9]*[0-9]*' |
        grep -o '[0-9]*$')
  if [[ $code -ne 0 ]] || grep -q '^\[       OK \]\|^\[  FAILED  \]' <<<"$out" ||
     [[ ${skipped:-0} -eq 0 || ${skipped:-0} != "${ran:-}" ]] || ! grep -q 'Xvfb is not installed' <<<"$out"; then
    echo "$program $filter: not every test skipped with its reason (exit code $code)"
    echo "$out"
    status=1
  else
    echo "$program $filter: $skipped tests skipped"
  fi
done
exit $status
