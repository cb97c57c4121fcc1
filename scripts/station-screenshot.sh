#!/usr/bin/env bash
# Picture of the production station at work (PASS, FAIL and a chip being programmed), on four
# simulated units under a virtual X server at 96 dpi.
#   scripts/station-screenshot.sh [output.png]      default: docs/screenshot-station.png
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=$root/build/tests/station/station_screenshot
out=$(realpath -m "${1:-$root/docs/screenshot-station.png}")
[ -x "$tool" ] || { echo "station-screenshot.sh: no $tool; build it first" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$tool" "$out"
