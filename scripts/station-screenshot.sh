#!/usr/bin/env bash
# The README's pictures of the production station, under a virtual X server at 1920x1080 and
# 96 dpi: the Line view at work (WAITING, PROGRAMMING, PASS, FAIL, OFF, OFFLINE), the same line
# after Stop (STOPPED, IDLE), and the Report tab's pictures. Each is taken once the window
# shows what its caption says.
#   scripts/station-screenshot.sh [FOLDER]      default: docs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=$root/build/tests/station/station_screenshot
out=$(realpath -m "${1:-$root/docs}")
[ -x "$tool" ] || { echo "station-screenshot.sh: no $tool; build it first" >&2; exit 1; }
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$tool" "$out"
