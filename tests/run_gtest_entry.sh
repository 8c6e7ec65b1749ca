#!/bin/bash
# Runs one GoogleTest binary for a CTest entry. When every case passed but
# LeakSanitizer's own tracer crashed at exit ("LeakSanitizer has encountered
# a fatal error", a fault of the sanitizer's thread suspension, not of the
# code under test), the binary runs once more, so that the leak check is
# made; any other outcome stands as it is.
#
# An entry whose cases passed while some skipped because a part of the
# shared test data is missing (a skip that names the data folder,
# $ZENTAVO_SHARED_DATA_DIR or else the configured
# $ZENTAVO_CONFIGURED_SHARED_DATA_DIR, or says "shared test data missing",
# tests/support/SharedTestData.h) ends with 77, which its CTest entry takes
# as a skip: it has not shown what it is there for. Such cases belong in an
# entry of their own (listed in their folder's SharedDataCases.txt, whose
# entries tests/CMakeLists.txt gives ZENTAVO_SHARED_DATA_GROUP); in any other
# entry the skip is pointed out.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ $status -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
   grep -q "^\[  PASSED  \]" "$out" && ! grep -q "^\[  FAILED  \]" "$out"; then
  echo "== the sanitizer's tracer crashed after every case passed: once more"
  "$@" >"$out" 2>&1
  status=$?
  cat "$out"
fi
[ $status -eq 0 ] || exit $status
data=${ZENTAVO_SHARED_DATA_DIR:-${ZENTAVO_CONFIGURED_SHARED_DATA_DIR:-}}
# The cases whose skip message (the lines between GoogleTest's "Skipped" and
# its "[  SKIPPED ]") speaks of the shared data.
missing=$(awk -v data="$data" '
  /: Skipped$/ { inside = 1; text = ""; next }
  inside && /^\[  SKIPPED \] / {
    inside = 0
    if (index(text, "shared test data missing: ") || (data != "" && index(text, data)))
      print "   " substr($0, 14) ":" text
    next
  }
  inside { text = text " " $0 }
' "$out")
if [ -n "$missing" ]; then
  echo "== skipped: cases need shared test data that are missing here:"
  echo "$missing"
  if [ -z "${ZENTAVO_SHARED_DATA_GROUP:-}" ]; then
    echo "== (these cases belong in their folder's SharedDataCases.txt)"
  fi
  exit 77
fi
exit 0
