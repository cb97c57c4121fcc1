#!/usr/bin/env bash
# quorvel-cli's bash completion as bash runs it for a Tab: every option of every command, the
# commands, the values the options take (chips, speeds, protections, serial formats), any file
# for the records and the log, HEX files for a command's FILE, and nothing for a number.
# Usage: completion_test.sh QUORVEL_CLI COMPLETION_SCRIPT
set -euo pipefail
cli=$(realpath "$1")
script=$(realpath "$2")
source /usr/share/bash-completion/bash_completion
source "$script"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# What a Tab at the end of LINE offers, sorted, one line. The words are split as bash splits
# them for completion: at blanks and around "=".
offers() {
  local line="$cli $1" split
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _quorvel_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//'
}
expect() {  # LINE WANTED
  local got
  got=$(offers "$1")
  [ "$got" = "$2" ] || fail "'quorvel-cli $1<Tab>' offers '$got', not '$2'"
}
has_all() {  # LINE WORD...
  local got word line=$1
  shift
  got=" $(offers "$line") "
  for word in "$@"; do
    [[ $got == *" $word "* ]] || fail "'quorvel-cli $line<Tab>' does not offer $word (it offers:$got)"
  done
}
options_of() {
  "$cli" $1 --help | grep -oE '^  (-[a-zA-Z],)?--[a-z][a-z0-9-]*' | sed -e 's/^ *//' -e 's/,/ /'
}

commands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p')
[ "$(wc -w <<<"$commands")" -gt 5 ] || fail "no commands in quorvel-cli --help"
has_all "" $commands
has_all "-" $(options_of "")
for command in $commands; do
  has_all "$command -" $(options_of "$command") $(options_of "")
  has_all "--port COM2 $command --" $(grep -- '^--' <<<"$(options_of "$command" | tr ' ' '\n')")
done

cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch records.db image.hex notes.txt
mkdir folder
expect "--simulate=" "CY8C22213 CY8C24223 CY8C26233 CY8C27243 none"
expect "--simulate=CY8C2" "CY8C22213 CY8C24223 CY8C26233 CY8C27243"
expect "--baud " "115200 38400 57600"
expect "program --protection " "factory field full hex unprotected"
expect "secure --protection f" "factory field full"
has_all "program --serial-format " u32le u32be u16le bcd8 ascii1 ascii20
expect "program --db " "folder image.hex notes.txt records.db"
expect "report --db " "folder image.hex notes.txt records.db"
expect "program --log " "folder image.hex notes.txt records.db"
expect "program " "folder image.hex"
expect "--port COM1 verify --no-verify " "folder image.hex"
expect "report --file " "folder image.hex"
expect "program --count " ""
expect "program --serial-at " ""
expect "report --since " ""
has_all "--port " COM1 COM8

# The commands of a command, their options and files.
touch line.qjob
expect "job " "create info"
has_all "job create -" $(options_of "job create")
expect "job create --chip " "CY8C22213 CY8C24223 CY8C26233 CY8C27243"
expect "job create " "folder image.hex"
expect "job info " "folder line.qjob"
expect "program --job " "folder line.qjob"

[ "$failed" -eq 0 ] && echo "completion: the options of $(wc -w <<<"$commands") commands and their values"
exit "$failed"
