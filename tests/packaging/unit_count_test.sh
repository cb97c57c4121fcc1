#!/usr/bin/env bash
# The package's own words about the station (its description, desktop entries and metainfo)
# give as many units as the station takes, which its help says: "(1 to N)".
# Usage: unit_count_test.sh STATION FILE...
set -euo pipefail
station=$1
shift
most=$(QT_QPA_PLATFORM=offscreen "$station" --help | tr '\n' ' ' | grep -oE '\(1 to [0-9]+\)' | grep -oE '[0-9]+\)' | tr -d ')')
[ -n "$most" ] || { echo "FAIL: $station --help names no number of units" >&2; exit 1; }
failed=0
for file in "$@"; do
  while read -r said; do
    [ "$said" = "$most" ] || { echo "FAIL: $file says up to $said units; the station takes $most" >&2; failed=1; }
  done < <(tr '\n' ' ' <"$file" | tr -s ' ' | grep -oE 'up to [0-9]+ (programmer )?units' | grep -oE '[0-9]+' || true)
done
[ "$failed" -eq 0 ] && echo "every text says up to $most units"
exit "$failed"
