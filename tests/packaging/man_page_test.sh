#!/usr/bin/env bash
# A program's man page against the program: every option that the program and each of its
# commands accept (as their --help lists them) has its entry, the top level's under OPTIONS and
# a command's in the command's own subsection; the page has the sections a reader looks for and
# renders without a warning.
# Usage: man_page_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
name=$(basename "$program")
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
help() { env COLUMNS=80 QT_QPA_PLATFORM=offscreen "$program" "$@" --help 2>&1; }

# The option names a help lists: "  -h, --help  ...", "  --port COMn|PATH  ...", "  --simulate[=N]";
# a command's own, before the common ones it takes.
options_of() {
  sed '/^Global options:$/,$d' | grep -oE '^  -[-A-Za-z0-9]+(, ?-[-A-Za-z0-9]+)?' | tr ',' '\n' | sed 's/^ *//'
}
# The long names of the common options a command's help lists as taken.
global_options_of() {
  sed -n '/^Global options:$/,/^$/ s/^  \(-[A-Za-z0-9],\)\{0,1\}\(--[-A-Za-z0-9]*\).*/\2/p'
}
# The page as plain words: escapes and fonts gone.
plain=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(..//g' "$page")
# The terms of the tagged paragraphs of lines FROM to TO of the plain page.
terms() { awk -v from="$1" -v to="$2" 'NR > from && NR < to && previous == ".TP" { print } { previous = $0 }' <<<"$plain"; }
line_of() { grep -nxF -- "$1" <<<"$plain" | head -1 | cut -d: -f1; }
end=$(($(wc -l <<<"$plain") + 1))

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  [ -n "$(line_of ".SH $section")" ] || fail "$name(1) has no $section section"
done

check() {  # $1: what, $2: first line, $3: last line, $4: the help
  local listed option
  listed=$(terms "$2" "$3")
  for option in $(options_of <<<"$4"); do
    grep -qE -- "(^|[ ,])$option([ ,=[]|$)" <<<"$listed" || fail "$1: $option is not in $name(1)"
  done
}

top=$(help)
options=$(line_of ".SH OPTIONS")
check "$name" "${options:-0}" "$(awk -v from="${options:-0}" 'NR > from && /^\.SH/ { print NR; exit }' <<<"$plain")" "$top"
[ "$(options_of <<<"$top" | wc -l)" -gt 1 ] || fail "no options found in $name --help"

commands_of() { sed -n '/^Subcommands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p'; }
# A command's subsection ("job", and "job create" for a command of a command) against its help.
check_command() {
  local command=$1 start stop text sub
  text=$(help $command)
  start=$(line_of ".SS $command")
  if [ -z "$start" ]; then
    fail "$name $command has no subsection in $name(1)"
    return
  fi
  stop=$(awk -v from="$start" 'NR > from && /^\.S[SH]/ { print NR; exit }' <<<"$plain")
  check "$name $command" "$start" "${stop:-$end}" "$text"
  local global section
  section=$(sed -n "${start},${stop:-$end}p" <<<"$plain")
  for global in $(global_options_of <<<"$text"); do
    grep -qE -- "also takes .*$global([ ,.]|$)" <<<"$(tr '\n' ' ' <<<"$section")" ||
      fail "$name $command: the common option $global it takes is not named in $name(1)"
  done
  for sub in $(commands_of <<<"$text"); do check_command "$command $sub"; done
}
commands=$(commands_of <<<"$top")
for command in $commands; do check_command "$command"; done

# An entry's text is words about it, never the end of its list of what it needs or excludes,
# wrapped onto the next line of the help.
wrapped=$(awk 'before == ".TP" && /^-/ { print } { before = last; last = $0 }' <<<"$plain")
[ -z "$wrapped" ] || fail "an entry's text in $name(1) begins with options: $wrapped"
# What an option needs and what it excludes read as two things.
joined=$(grep -E '(needs|not with) [^()]*(Needs|Excludes):' <<<"$plain" || true)
[ -z "$joined" ] || fail "$name(1) runs needs and excludes together: $joined"

# A tag holds an option and its value, never the start of its text.
long_tags=$(awk 'previous == ".TP" && /^-/ && NF > 4 { print } { previous = $0 }' <<<"$plain")
[ -z "$long_tags" ] || fail "a tag in $name(1) runs into its text: $long_tags"
# The examples are set as typed: no line stretched to the margin.
examples=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed -n '/^EXAMPLES/,/^SEE ALSO/p')
stretched=$(grep -E '[^ ]  +[^ ]' <<<"$examples" || true)
[ -z "$stretched" ] || fail "an example in $name(1) is stretched to the margin: $stretched"

warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $name(1): $warnings"
[ "$failed" -eq 0 ] && echo "$name(1): every option of $name${commands:+ and its $(wc -w <<<"$commands") commands}"
exit "$failed"
