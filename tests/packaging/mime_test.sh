#!/usr/bin/env bash
# A file manager offers the desktop programs for .hex files: their entries declare the type
# that the MIME database gives *.hex, Debian's own type where its shared-mime-info knows one,
# else the type of the package's own definition, which the database then knows.
# Usage: mime_test.sh DEFINITION DESKTOP_ENTRY...
set -euo pipefail
definition=$1
shift
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The type a database gives *.hex (the glob of highest weight).
hex_type() {
  sort -t: -k1,1nr "$1/globs2" | awk -F: '$3 == "*.hex" { print $2; exit }'
}
mkdir -p "$work/debian/packages" "$work/ours/packages"
cp /usr/share/mime/packages/*.xml "$work/debian/packages/"
cp /usr/share/mime/packages/*.xml "$work/ours/packages/"
[ "$(basename "$definition")" != freedesktop.org.xml ] || fail "the definition would replace Debian's"
cp "$definition" "$work/ours/packages/"
update-mime-database "$work/debian" >/dev/null 2>&1
update-mime-database "$work/ours" >/dev/null 2>&1

debian=$(hex_type "$work/debian")
ours=$(hex_type "$work/ours")
origin="Debian's own"
if [ -n "$debian" ]; then
  wanted=$debian
  [ "$ours" = "$debian" ] || fail "the package's definition turns *.hex from $debian into $ours"
else
  wanted=$ours
  origin="the package's own"
  [ -n "$ours" ] || fail "neither Debian's database nor the package's definition knows *.hex"
fi

for entry in "$@"; do
  declared=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
  grep -qw -- "$wanted" <<<"$declared" ||
    fail "$(basename "$entry") declares '$declared', not $wanted, the type of *.hex"
  for type in $declared; do
    grep -qxF -- "$type" "$work/ours/types" || fail "$(basename "$entry"): $type is no known type"
  done
  grep -qE '^Exec=.*%[fFuU]' "$entry" || fail "$(basename "$entry") takes no file to open"
done
[ "$failed" -eq 0 ] && echo "*.hex is $wanted ($origin type), declared by $# desktop entries"
exit "$failed"
