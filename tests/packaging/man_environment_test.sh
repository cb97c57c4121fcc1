#!/usr/bin/env bash
# What the programs read from outside is in their man pages: every environment variable the
# sources read (and QUORVEL_COMn, whose name is made at run time) under ENVIRONMENT, every file
# they name under FILES, of one page at least; and the records' password is said to go outside
# the URI.
# Usage: man_environment_test.sh SOURCE_DIR PAGE...
set -euo pipefail
sources=$1
shift
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The text of section $1 of every page, plain.
section() {
  local page
  for page in "$@"; do
    [ -n "$page" ] || continue  # a program not built
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page" |
      awk -v name="$section_name" '/^\.SH/ { inside = ($0 == ".SH " name) ; next } inside'
  done
}

section_name=ENVIRONMENT
environment=$(section "$@")
variables=$(grep -rhoE '(getenv|qgetenv|qEnvironmentVariable[A-Za-z]*)\("[A-Z_]+"\)' "$sources" |
  sed -E 's/.*\("([A-Z_]+)"\)/\1/' | sort -u)
for variable in $variables QUORVEL_COM1 PGPASSWORD; do
  grep -qw -- "$variable" <<<"$environment" || fail "no man page's ENVIRONMENT names $variable"
done

section_name=FILES
files=$(section "$@")
names=$(grep -rhoE '"[A-Za-z0-9_-]+\.(db|json|inf|journal|chip|log)"' "$sources" | tr -d '"' | sort -u)
for name in $names ports; do
  grep -qF -- "$name" <<<"$files" || fail "no man page's FILES names $name"
done

[ "$failed" -eq 0 ] && echo "ENVIRONMENT: $(echo $variables) QUORVEL_COMn PGPASSWORD; FILES: $(echo $names) ports"
exit "$failed"
