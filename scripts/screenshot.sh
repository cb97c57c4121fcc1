#!/usr/bin/env bash
# Screenshot of the desktop program's main window, running against its built-in simulator
# under a virtual X server at 96 dpi.
#   scripts/screenshot.sh [path/to/quorvel] [output.png]
# Defaults: build/src/gui/quorvel and docs/screenshot-main.png.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath -m "${1:-$root/build/src/gui/quorvel}")
out=$(realpath -m "${2:-$root/docs/screenshot-main.png}")
[ -x "$program" ] || { echo "screenshot.sh: no program at $program; build it first" >&2; exit 1; }
"$root/scripts/install-deps.sh" run screenshot

# A working directory of its own, so the program starts from a fresh conf.inf.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" bash -c '
  set -euo pipefail
  "$1" --simulate &
  pid=$!
  id=""
  for _ in $(seq 100); do
    id=$(xwininfo -name "Quorvel DEMO" 2>/dev/null | awk "/Window id:/ {print \$4}") || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "screenshot.sh: the main window did not appear" >&2; kill "$pid"; exit 1; }
  sleep 1.5  # painted, and the idle timer has ticked
  import -window "$id" "$2"
  kill "$pid"
  wait "$pid" || true
' screenshot "$program" "$out"
echo "$out"
