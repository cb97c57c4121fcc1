#!/usr/bin/env bash
# The page runner on small pages of its own: marked blocks are left out, the blocks of a page
# share one shell, a failing block fails the page and is named (in a list item too), and a
# shell block tagged otherwise than sh is refused. Usage: shell_blocks_runner_test.sh RUNNER EXAMPLES_DIR QUORVEL_CLI
set -uo pipefail
runner=$1 examples=$2 cli=$3
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
failures=0
expect() {  # expect STATUS TEXT PAGE_TEXT: the runner's status on that page, and a line of its output
  local want=$1 text=$2 page=$pages/page.md output status
  printf '%s\n' "$3" >"$page"
  output=$("$runner" "$page" "$examples" "$cli" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$output"; then
    echo "FAIL: wanted status $want and \"$text\", got $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
}
fence='```'
expect 0 "page.md: 2 blocks ran" "$(printf '%s\n' "${fence}sh" 'name=$(quorvel-cli --simulate identify)' "$fence" \
  '<!-- not run: needs a unit -->' "${fence}sh" 'false' "$fence" \
  "${fence}sh" '[ "$name" = CY8C27243 ] && [ -f examples/cy8c27243-fan-control.hex ]' "$fence" \
  "${fence}text" 'false' "$fence")"
expect 1 "the block at $pages/page.md:4 failed" "$(printf '%s\n' "${fence}sh" 'true' "$fence" "${fence}sh" \
  'quorvel-cli --simulate=none identify' 'true' "$fence")"
expect 1 "the block at $pages/page.md:3 failed" "$(printf '%s\n' '1. In a list:' '' "   ${fence}sh" '   false' "   $fence")"
expect 0 "page.md: 0 blocks ran" "$(printf '%s\n' '1. In a list:' '   <!-- not run: needs root -->' "   ${fence}sh" \
  '   false' "   $fence")"
expect 1 "tag a shell block sh" "$(printf '%s\n' "${fence}bash" 'true' "$fence")"
expect 1 "a block is not closed" "$(printf '%s\n' "${fence}sh" 'true')"
[ "$failures" -eq 0 ]
