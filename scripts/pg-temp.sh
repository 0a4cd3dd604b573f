#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   scripts/pg-temp.sh start   -> prints the connection info (host=... port=... user=postgres)
#   scripts/pg-temp.sh stop DIR
set -euo pipefail

case "${1:-}" in
start)
  PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  PGTMP=$(mktemp -d /tmp/reinf-pg.XXXXXX)
  chmod 0755 "$PGTMP"
  RUN=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$PGTMP"
    RUN=(runuser -u postgres --)
  fi
  PGPORT=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  "${RUN[@]}" "$PGBIN/initdb" -D "$PGTMP/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 >"$PGTMP/initdb.log" 2>&1
  "${RUN[@]}" "$PGBIN/pg_ctl" -D "$PGTMP/data" -l "$PGTMP/log" -w -t 30 \
    -o "-p $PGPORT -k $PGTMP -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null
  echo "$PGTMP" > "$PGTMP/.dir"
  echo "host=127.0.0.1 port=$PGPORT user=postgres dbname=postgres dir=$PGTMP"
  ;;
stop)
  PGTMP=${2:?pasta do cluster}
  PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  RUN=()
  [ "$(id -u)" -eq 0 ] && RUN=(runuser -u postgres --)
  "${RUN[@]}" "$PGBIN/pg_ctl" -D "$PGTMP/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$PGTMP"
  ;;
*)
  echo "uso: $0 start | stop DIR" >&2
  exit 2
  ;;
esac
