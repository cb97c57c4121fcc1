#!/usr/bin/env bash
# The bash completion of quorvel, quorvel-station and quorvel-sim as bash runs it for a Tab:
# every option each program's --help lists, HEX files for a window's FILE, and the chips.
# Usage: programs_completion_test.sh COMPLETION_SCRIPT PROGRAM...
set -euo pipefail
script=$(realpath "$1")
shift
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
source /usr/share/bash-completion/bash_completion
source "$script"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# What a Tab at the end of "PROGRAM LINE" offers, sorted, on one line; the words split as bash
# splits them for completion, at blanks and around "=".
offers() {
  local line="$1 $2"
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _quorvel_programs
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//'
}
expect() {  # PROGRAM LINE WANTED
  local got
  got=$(offers "$1" "$2")
  [ "$got" = "$3" ] || fail "'$(basename "$1") $2<Tab>' offers '$got', not '$3'"
}

cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch image.hex notes.txt
mkdir folder
chips="CY8C22213 CY8C24223 CY8C26233 CY8C27243 none"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  options=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>&1 |
    grep -oE '^  -[-a-zA-Z0-9]+(, ?--[a-z][a-z0-9-]*)?' | tr ',' '\n' | sed 's/^ *//' | sort -u)
  [ "$(wc -w <<<"$options")" -gt 1 ] || fail "no options in $name --help"
  expect "$program" "-" "$(tr '\n' ' ' <<<"$options" | sed 's/ $//')"
  case $name in
    quorvel)
      expect "$program" "" "folder image.hex"
      expect "$program" "--simulate=" "$chips"
      ;;
    quorvel-station)
      expect "$program" "--simulate " "folder image.hex"
      ;;
    quorvel-sim)
      expect "$program" "--chip " "$chips"
      expect "$program" "--fault " ""
      ;;
  esac
done
[ "$failed" -eq 0 ] && echo "completion of $# programs: their options, files and chips"
exit "$failed"
