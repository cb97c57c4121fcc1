#!/usr/bin/env bash
# A program's man page: the hand-written TEMPLATE with the parts its parser knows filled in
# from its --help (and, for a program with commands, each command's --help), so that every
# option a program accepts is in its page as it is in its help.
#   man-page.sh PROGRAM TEMPLATE OUTPUT VERSION DATE
# In TEMPLATE: @VERSION@ and @DATE@ anywhere; on lines of their own @SYNOPSIS@, @ABOUT@ (the
# help's text), @OPTIONS@, @COMMANDS@ (a subsection per command) and @EXIT_STATUS@.
set -euo pipefail
program=$1
template=$2
output=$3
version=$4
date=$5
here=$(cd "$(dirname "$0")" && pwd)

# Help as a pipe gives it: 80 columns, no colours; the windows' programs need no display.
help() { env COLUMNS=80 QT_QPA_PLATFORM=offscreen "$program" "$@" --help 2>&1; }
part() { awk -v part="$1" -f "$here/help-to-roff.awk"; }

top=$(help)
# A subsection per command, and one per command of a command (job create).
commands() {
  local command text sub
  for command in $(part commands <<<"${1:-$top}"); do
    text=$(help ${2:-} "$command")
    echo ".SS ${2:+$2 }$command"
    echo ".B $(part synopsis <<<"$text")"
    part description <<<"$text"
    part options <<<"$text"
    part global <<<"$text"
    part notes <<<"$text"
    if [ -z "${2:-}" ]; then commands "$text" "$command"; fi
  done
}

while IFS= read -r line; do
  case $line in
    @SYNOPSIS@) echo ".B $(part synopsis <<<"$top")" ;;
    @ABOUT@) part about <<<"$top" ;;
    @OPTIONS@) part options <<<"$top" ;;
    @COMMANDS@) commands ;;
    @EXIT_STATUS@) part exit <<<"$top" ;;
    *)
      line=${line//@VERSION@/$version}
      echo "${line//@DATE@/$date}"
      ;;
  esac
done <"$template" >"$output.tmp"
mv "$output.tmp" "$output"
