#!/usr/bin/env bash
# Builds the .deb in a build folder of its own, without tests (build-package/, so that the
# test command's build/ keeps its tests), checks it with lintian (pedantic) and its binaries
# with hardening-check, then installs it as a user would and runs the programs, man pages,
# completion and HEX file type from their installed paths. The install happens in a throwaway
# root: a private mount namespace whose /etc, /usr and /var are overlays that vanish when the
# check ends, so a Quorvel already installed on this machine is neither replaced nor removed.
# Needs root (apt-get) or sudo. Usage: scripts/check-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ "${1:-}" = --installed ]; then
  # Inside the namespace: lay the overlays on the folder given, install, check. Nothing of it
  # outlives the check. Status 75 says no overlay could be laid, before anything was installed.
  deb=$2 layers=$3
  mount -t tmpfs quorvel-check "$layers" || exit 75
  for tree in etc usr var; do
    mkdir "$layers/$tree" "$layers/$tree.work"
    mount -t overlay overlay -o "lowerdir=/$tree,upperdir=$layers/$tree,workdir=$layers/$tree.work" "/$tree" ||
      exit 75
  done
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "$deb" >/dev/null
else
  build=${1:-build-package}
  scripts/install-deps.sh package
  # Building for a package needs no test framework: configuring without tests must not look
  # for one.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
  rm -f "$build"/quorvel_*.deb
  cmake --build "$build" --target package >/dev/null
  deb=$(ls "$build"/quorvel_*_amd64.deb)
  echo "check-package: $deb"
  # Info tags are shown but pass: lintian takes the ends of two messages that the linker keeps
  # in one piece for misspelt words.
  lintian --pedantic --fail-on error,warning,pedantic "$deb"

  # Every binary hardened as Debian builds its own: PIE, stack protector, fortified calls, RELRO
  # and BIND_NOW. Not control-flow protection, which Debian 12's C library start files (and so
  # its own programs) lack.
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  for binary in "$unpacked"/usr/bin/*; do
    checks=(--nocfprotection)
    if [ "$(basename "$binary")" = quorvel-sim ]; then
      # Its few buffer calls all have sizes the compiler proves safe, so no checked call is left
      # for hardening-check to find; that it was built fortified the compile commands say.
      checks+=(--nofortify)
      grep -q -- '-D_FORTIFY_SOURCE=2 .*src/sim/sim_main.cpp' "$build/compile_commands.json" ||
        { echo "check-package: quorvel-sim is not built with _FORTIFY_SOURCE" >&2; exit 1; }
    fi
    hardening-check --quiet "${checks[@]}" "$binary"
  done
  rm -rf "$unpacked"
  echo "check-package: lintian --pedantic and hardening-check pass"

  status=75
  if "${sudo_cmd[@]}" unshare --mount true 2>/dev/null; then
    layers=$(mktemp -d)
    status=0
    "${sudo_cmd[@]}" unshare --mount --propagation private "$0" --installed "$(realpath "$deb")" "$layers" ||
      status=$?
    rmdir "$layers"
  fi
  [ "$status" -eq 75 ] || exit "$status"
  # No throwaway root here (a container may forbid namespaces or overlays): install for real,
  # and only where no Quorvel would be replaced, so that removing it afterwards loses nothing.
  if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q ' installed$'; then
    echo "check-package: cannot make a throwaway root here, and Quorvel $(dpkg-query -W -f='${Version}' quorvel) is installed: not replacing it" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y -qq "$(realpath "$deb")" >/dev/null
  trap '"${sudo_cmd[@]}" apt-get remove -y -qq quorvel >/dev/null' EXIT
fi

# From the installed paths only, and without a display, as on a server.
cd /
programs=$(dpkg -L quorvel | grep '^/usr/bin/' | xargs -n1 basename)
for program in $programs; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || { echo "check-package: $program is not /usr/bin/$program" >&2; exit 1; }
  man -w "$program" >/dev/null
  /usr/bin/"$program" --version | grep -q " $(dpkg-query -W -f='${Version}' quorvel)"
done
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/quorvel --help | grep -q "^Usage: quorvel"
echo "check-package: $(echo $programs), each with its man page and version"
/usr/bin/quorvel-cli ports >/dev/null
# SQLite and libcrypto are loaded when the records first need them, from the libraries the
# package depends on: a Program on the built-in simulator keeps its record.
scratch=$(mktemp -d)
XDG_CACHE_HOME=$scratch XDG_CONFIG_HOME=$scratch /usr/bin/quorvel-cli -q --simulate read "$scratch/chip.hex"
XDG_CACHE_HOME=$scratch XDG_CONFIG_HOME=$scratch /usr/bin/quorvel-cli -q --simulate program \
  --db "$scratch/records.db" "$scratch/chip.hex" >/dev/null
XDG_CACHE_HOME=$scratch XDG_CONFIG_HOME=$scratch /usr/bin/quorvel-cli report --db "$scratch/records.db" |
  grep -q '^Chips: 1 (1 passed'
rm -rf "$scratch"
echo "check-package: the records' libraries load from the package's dependencies"
for entry in $(dpkg -L quorvel | grep '^/usr/share/applications/.*\.desktop$'); do
  desktop-file-validate "$entry"
  id=$(basename "$entry" .desktop)
  appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >/dev/null
  [ -f "/usr/share/icons/hicolor/48x48/apps/$id.png" ]
  [ -f "/usr/share/icons/hicolor/scalable/apps/$id.svg" ]
done
[ -f /usr/lib/udev/rules.d/60-quorvel-ftdi-latency.rules ]
# The MIME database, as dpkg's trigger rebuilt it, knows HEX files, which the entries declare.
grep -q '^[0-9]*:text/x-hex:\*\.hex$' /usr/share/mime/globs2
grep -q '^MimeType=text/x-hex;$' /usr/share/applications/org.quorvel.Quorvel.desktop

# The completion, as bash loads it on demand for the first Tab on quorvel-cli.
completions=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  source /usr/share/bash-completion/completions/quorvel-cli
  COMP_WORDS=(quorvel-cli --baud ""); COMP_CWORD=2; COMP_LINE="quorvel-cli --baud "
  COMP_POINT=${#COMP_LINE}; _quorvel_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(quorvel-cli ""); COMP_CWORD=1; COMP_LINE="quorvel-cli "
  COMP_POINT=${#COMP_LINE}; _quorvel_cli; echo "${COMPREPLY[*]}"
  source /usr/share/bash-completion/completions/quorvel-sim
  COMP_WORDS=(quorvel-sim --chip ""); COMP_CWORD=2; COMP_LINE="quorvel-sim --chip "
  COMP_POINT=${#COMP_LINE}; _quorvel_programs; echo "${COMPREPLY[*]}"')
echo "$completions" | grep -q "^38400 57600 115200$"
echo "$completions" | grep -qw identify
echo "$completions" | grep -qw ports
echo "$completions" | grep -q "^CY8C22213 CY8C24223 CY8C26233 CY8C27243 none$"
echo "check-package: installed, ran and left the machine as it was"
