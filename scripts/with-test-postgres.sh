#!/usr/bin/env bash
# Runs COMMAND with QUORVEL_TEST_POSTGRES set, so that the tests of the shared records store
# run on any machine: the server given in it, else a throwaway one of our own
# (scripts/throwaway-postgres.sh) that is stopped and removed when COMMAND ends.
#   scripts/with-test-postgres.sh COMMAND [ARG...]      exits with COMMAND's status
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
[ -z "${QUORVEL_TEST_POSTGRES:-}" ] || exec "$@"

here=$(cd "$(dirname "$0")" && pwd)
pgdir=$(mktemp -d /tmp/quorvel-pg.XXXXXX)
trap '"$here/throwaway-postgres.sh" stop "$pgdir" 2>/dev/null || true; rm -rf "$pgdir"' EXIT
QUORVEL_TEST_POSTGRES=$("$here/throwaway-postgres.sh" start "$pgdir")
export QUORVEL_TEST_POSTGRES
status=0
"$@" || status=$?
exit "$status"
