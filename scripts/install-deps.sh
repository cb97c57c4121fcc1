#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for the jobs named, and nothing more:
#   scripts/install-deps.sh run          run the programs of a build tree (the .deb's own needs)
#   scripts/install-deps.sh build        compile, make the icons
#   scripts/install-deps.sh test         GoogleTest, Qt Test and the packaging checks
#   scripts/install-deps.sh fuzz         clang and libFuzzer
#   scripts/install-deps.sh screenshot   a virtual X server and the screenshot tools
#   scripts/install-deps.sh package      build the .deb and check it (lintian, hardening-check)
# Several jobs may be named at once; with none named: run, build and test. Idempotent:
# packages already present are skipped without touching apt.
set -euo pipefail

declare -A needs=(
  [run]="libqt6widgets6 libqt6svg6 libqt6multimedia6 libqt6charts6 libsqlite3-0 libpq5 libssl3 libacl1 fonts-dejavu-core fonts-dejavu-extra"
  [build]="build-essential cmake ninja-build pkg-config libcli11-dev nlohmann-json3-dev
           qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libsqlite3-dev libpq-dev libssl-dev
           libacl1-dev librsvg2-bin dpkg-dev
           qt6-multimedia-dev qt6-charts-dev libqt6opengl6-dev"
  [test]="libgtest-dev libgmock-dev libqt6test6 qt6-qpa-plugins postgresql desktop-file-utils
          appstream bash-completion groff-base shared-mime-info"
  [fuzz]="clang libclang-rt-14-dev"
  [screenshot]="xvfb xauth x11-apps x11-utils imagemagick"
  [package]="dpkg-dev file lintian devscripts man-db desktop-file-utils appstream bash-completion
             shared-mime-info"
)

jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(run build test)
packages=()
for job in "${jobs[@]}"; do
  [ -n "${needs[$job]+set}" ] || {
    echo "install-deps.sh: no job '$job'; choose from: ${!needs[*]}" >&2
    exit 2
  }
  read -r -a listed <<<"$(echo ${needs[$job]})"
  packages+=("${listed[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
