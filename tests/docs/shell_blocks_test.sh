#!/usr/bin/env bash
# Runs the ```sh blocks of one page of the README or the user guide in the page's order, in one
# shell, as a reader would: in a folder of its own holding the examples, with the build's
# programs on PATH under their installed names, and HOME, the settings and the cache in
# throwaway folders. A block right after a line "<!-- not run: REASON -->" is left out (it needs
# a unit, root, a package install or a window); a shell block tagged other than sh is refused,
# so that none escapes this test. Usage: shell_blocks_test.sh PAGE EXAMPLES_DIR PROGRAM...
set -euo pipefail
page=$1 examples=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home" "$work/config" "$work/cache" "$work/reader"
for program; do ln -s "$(realpath "$program")" "$work/bin/$(basename "$program")"; done
cp -r "$examples" "$work/reader/examples"

# The page's blocks as one script; each block first notes where it stands in the page, so that
# a failure names it.
awk -v page="$page" '
  BEGIN { skip_next = -2 }
  function fail(message) { printf "%s:%d: %s\n", page, NR, message > "/dev/stderr"; bad = 1; exit 1 }
  # A block may stand in a list item, indented as the item is; its lines lose that indent.
  inside {
    if ($0 ~ /^ *```[ \t]*$/) { inside = 0; if (run) print "}"; next }
    line = $0
    sub("^" indent, "", line)
    if (run) print line
    next
  }
  /^(   |  | )?<!-- not run: .+ -->$/ { skip_next = NR; next }
  /^(   |  | )?```/ {
    match($0, /^ */)
    indent = substr($0, 1, RLENGTH)
    tag = substr($0, RLENGTH + 4)
    if (tag ~ /^(bash|shell|console|zsh)$/) fail("tag a shell block sh, so that it is run (or marked not run)")
    inside = 1
    run = (tag == "sh" && skip_next != NR - 1)
    if (skip_next == NR - 1 && tag != "sh") fail("\"not run\" stands before a block that is not sh")
    if (run) { blocks++; printf "doc_block=%d\n{\n", NR }
    next
  }
  END {
    if (bad) exit 1
    if (inside) fail("a block is not closed")
    printf "doc_blocks_run=%d\n", blocks + 0
  }' "$page" >"$work/blocks.sh"

cat >"$work/run.sh" <<'SCRIPT'
set -euo pipefail
trap 'status=$?; [ "$status" -eq 0 ] || echo "shell_blocks_test: the block at $PAGE:$doc_block failed with status $status" >&2' EXIT
doc_block=0
SCRIPT
cat "$work/blocks.sh" >>"$work/run.sh"
echo 'echo "shell_blocks_test: $PAGE: $doc_blocks_run blocks ran"' >>"$work/run.sh"

cd "$work/reader"
env -u DISPLAY -u WAYLAND_DISPLAY PAGE="$page" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" PATH="$work/bin:$PATH" timeout 300 bash "$work/run.sh" </dev/null
