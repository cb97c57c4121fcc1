#!/usr/bin/env bash
# Where no PostgreSQL server is given, the test command starts one of its own: the shared
# records tests run against it (none skipped or failed for want of one), the command's status
# is kept, and no server or folder of it is left behind. A server that is given is used as is.
# Usage: with_test_postgres_test.sh SCRIPT PRODUCTION_TESTS
set -euo pipefail
script=$1
tests=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# The command sees the server's URI; the folder it names is gone once the command has ended.
out=$(env -u QUORVEL_TEST_POSTGRES "$script" \
  bash -c 'echo "uri=$QUORVEL_TEST_POSTGRES"; exec "$0" --gtest_filter="*postgresql*:*Postgres*"' \
  "$tests" 2>&1) || fail "the PostgreSQL tests failed on the script's own server: $out"
uri=$(sed -n 's/^uri=//p' <<<"$out")
dir=$(sed -n 's/.*[?&]host=\([^&]*\).*/\1/p' <<<"$uri")
[ -n "$dir" ] || fail "no server's URI was given to the command: $out"
ran=$(grep -c '^\[       OK \]' <<<"$out" || true)
[ "$ran" -gt 0 ] || fail "no PostgreSQL test ran: $out"
! grep -q 'SKIPPED \]' <<<"$out" || fail "PostgreSQL tests were skipped: $out"
[ ! -e "$dir" ] || fail "the server's folder $dir is left behind"
! pgrep -f -- "$dir" >/dev/null || fail "a server of $dir still runs"
echo "$ran PostgreSQL tests ran on a server of their own, stopped afterwards"

# The command's failure is the script's, and its server goes all the same.
status=0
env -u QUORVEL_TEST_POSTGRES "$script" bash -c 'echo "$QUORVEL_TEST_POSTGRES" >"$0"; exit 7' \
  "${TMPDIR:-/tmp}/with-test-postgres-uri.$$" || status=$?
uri=$(cat "${TMPDIR:-/tmp}/with-test-postgres-uri.$$")
rm -f "${TMPDIR:-/tmp}/with-test-postgres-uri.$$"
[ "$status" -eq 7 ] || fail "exit status $status, not the command's 7"
dir=$(sed -n 's/.*[?&]host=\([^&]*\).*/\1/p' <<<"$uri")
[ -n "$dir" ] && [ ! -e "$dir" ] || fail "after a failed command the server's folder ${dir:-?} is left"

# A server that is given is the one used: nothing is started.
given=$(QUORVEL_TEST_POSTGRES="postgresql:///given" "$script" printenv QUORVEL_TEST_POSTGRES)
[ "$given" = "postgresql:///given" ] || fail "the given server was replaced by $given"
echo "ok"
