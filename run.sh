#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job against the built-in simulator:
# the desktop program with an example image loaded, ready for Program. Without a display the
# same job runs through quorvel-cli, with its progress bar.
#   ./run.sh                 the 256-block example on a simulated CY8C27243
#   ./run.sh CHIP            another chip's example: CY8C22213, CY8C24223, CY8C26233, CY8C27243
#   ./run.sh station         the production station on four simulated units whose sockets fill
#                            and empty by themselves (without a display: quorvel-cli --auto)
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = station ]; then
  example=examples/cy8c27243-fan-control.hex
  scripts/install-deps.sh run build
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target quorvel-station quorvel-cli
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting Quorvel Station on four simulated units programming $example;"
    echo "a simulated operator fills and empties their sockets. Press Stop to end the run."
    exec build/src/station/quorvel-station --simulate=4 "$example"
  fi
  echo "No display here (DISPLAY is not set), so the same line runs on the command line:"
  echo "  quorvel-cli --simulate --simulate-pace --port SIM1 ... --port SIM4 program $example --auto --count 8"
  echo
  exec build/src/cli/quorvel-cli --simulate --simulate-pace --port SIM1 --port SIM2 --port SIM3 \
    --port SIM4 program "$example" --auto --count 8
fi

chip=${1:-CY8C27243}
example=$(ls examples/"${chip,,}"-*.hex 2>/dev/null | head -n 1 || true)
if [ -z "$example" ]; then
  echo "run.sh: no example for '$chip'; choose one of: CY8C22213 CY8C24223 CY8C26233 CY8C27243" >&2
  exit 2
fi

scripts/install-deps.sh run build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quorvel quorvel-cli

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Quorvel on a simulated programmer unit with $chip in its socket;"
  echo "$example is loaded: press Program."
  exec build/src/gui/quorvel --simulate="$chip" "$example"
fi

echo "No display here (DISPLAY is not set), so the same job runs on the command line:"
echo "  quorvel-cli --simulate=$chip program $example"
echo
exec build/src/cli/quorvel-cli --simulate="$chip" program "$example"
