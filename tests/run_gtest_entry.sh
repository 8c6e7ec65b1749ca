#!/bin/bash
# Runs one GoogleTest binary for a CTest entry. When every case passed but
# LeakSanitizer's own tracer crashed at exit ("LeakSanitizer has encountered
# a fatal error", a fault of the sanitizer's thread suspension, not of the
# code under test), the binary runs once more, so that the leak check is
# made; any other outcome stands as it is.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ $status -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
   grep -q "^\[  PASSED  \]" "$out" && ! grep -q "^\[  FAILED  \]" "$out"; then
  echo "== the sanitizer's tracer crashed after every case passed: once more"
  "$@"
  exit $?
fi
exit $status
