#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests.
#   pg-test-cluster.sh start DIR   initdb + start on a TCP port of 127.0.0.1 reserved for the
#                                  cluster until it is stopped (trust authentication, no Unix
#                                  socket); writes the libpq connection keywords to DIR/info
#   pg-test-cluster.sh stop DIR    stops the cluster and removes its files
#   pg-test-cluster.sh halt DIR    stops the server and keeps its files (a server gone away)
#   pg-test-cluster.sh resume DIR  starts a halted server again on its port
# The data lives in a fresh directory below /tmp whose name is kept in DIR/datadir. As root the
# server runs as the user postgres (initdb and the server refuse root). The port comes from the
# tests' reservation program, named by QMS_RESERVE_PORTS, and stays kept while DIR/port.held
# exists, halted or not, so that no other process takes it meanwhile.
set -euo pipefail

action=${1:-}
dir=${2:-}
if [[ -z $action || -z $dir ]]; then
  echo "usage: $0 start|stop|halt|resume DIR" >&2
  exit 2
fi
bindir=${PG_BINDIR:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  [[ -f $dir/datadir ]] || return 0
  local data
  data=$(cat "$dir/datadir")
  if [[ -f $data/db/postmaster.pid ]]; then
    as_owner "$bindir/pg_ctl" -D "$data/db" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$data"
  rm -f "$dir/datadir" "$dir/info" "$dir/initdb.log" "$dir/port.held"
}

case $action in
  start)
    stop_cluster
    mkdir -p "$dir"
    data=$(mktemp -d /tmp/qms-pg-XXXXXX)
    echo "$data" >"$dir/datadir"
    if [[ $(id -u) -eq 0 ]]; then chown postgres:postgres "$data"; fi
    if ! as_owner "$bindir/initdb" -D "$data/db" -A trust -U postgres -E UTF8 --locale=C \
      >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log" >&2
      stop_cluster
      exit 1
    fi
    # PostgreSQL binds with SO_REUSEADDR, beside the socket that keeps the number.
    reserve=${QMS_RESERVE_PORTS:?QMS_RESERVE_PORTS must name the port reservation program of the tests}
    port=$("$reserve" 1 --while "$dir/port.held")
    if as_owner "$bindir/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories='' -c fsync=off -c max_connections=200" \
      start >/dev/null 2>&1; then
      echo "host=127.0.0.1 port=$port user=postgres dbname=postgres" >"$dir/info"
      exit 0
    fi
    cat "$data/server.log" >&2 || true
    stop_cluster
    echo "could not start the test cluster" >&2
    exit 1
    ;;
  stop)
    stop_cluster
    ;;
  halt)
    data=$(cat "$dir/datadir")
    as_owner "$bindir/pg_ctl" -D "$data/db" -m fast -w -t 30 stop >/dev/null
    ;;
  resume)
    data=$(cat "$dir/datadir")
    port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$dir/info")
    as_owner "$bindir/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories='' -c fsync=off -c max_connections=200" \
      start >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
