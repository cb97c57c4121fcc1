#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: a fresh cluster in a folder of its own, reached
# only through a Unix socket in that folder, trusting local connections (no password exists).
#   scripts/throwaway-postgres.sh start DIR   prints the URI for QUORVEL_TEST_POSTGRES (again
#                                             after a stop: the same server, its data kept)
#   scripts/throwaway-postgres.sh stop DIR    stops it; remove DIR afterwards
# The server refuses to run as root, so under root (CI) it runs as the unprivileged 'nobody'.
set -euo pipefail

command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/initdb" ] || { echo "$0: PostgreSQL server programs not found (apt-get install postgresql)" >&2; exit 1; }

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

case "$command" in
  start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
    chmod 0700 "$dir"
    # A server stopped earlier starts again on its own data (a test of an outage does that).
    if [ ! -d "$dir/data" ]; then
      "${as_owner[@]}" "$bindir/initdb" --pgdata="$dir/data" --username=quorvel --auth=trust \
        --encoding=UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    "${as_owner[@]}" "$bindir/pg_ctl" --pgdata="$dir/data" --log="$dir/server.log" --wait \
      --options="-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    # Root passes the 0700 folder's check; anyone else needs to reach the socket.
    chmod 0711 "$dir"
    echo "postgresql:///postgres?host=$dir&user=quorvel"
    ;;
  stop)
    "${as_owner[@]}" "$bindir/pg_ctl" --pgdata="$dir/data" --mode=fast --wait stop >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
