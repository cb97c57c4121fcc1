#!/usr/bin/env bash
# A bench asked for --help says how it is run, at once, instead of running.
# Usage: usage_test.sh BENCH...
set -uo pipefail
failed=0
for bench in "$@"; do
  name=$(basename "$bench")
  out=$(QT_QPA_PLATFORM=offscreen timeout 10 "$bench" --help 2>&1)
  status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: $name --help ended with $status" >&2; failed=1; }
  grep -q "^usage: $name" <<<"$out" || { echo "FAIL: $name --help printed: $out" >&2; failed=1; }
done
exit "$failed"
