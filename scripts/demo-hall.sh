#!/usr/bin/env bash
# Brings up the demo hall from a build tree, all from one program directory: the queue server, the
# browser gateway and a print terminal that writes each ticket as a PDF. Prints the addresses of the
# pages and the dashboard's account; ends everything it started on Ctrl-C or SIGTERM.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/demo-hall.sh [--any-ports] BUILD_DIR RUN_DIR

Copies qserver, relaunch, webhall, printterm and libdevprint.so from BUILD_DIR into RUN_DIR (the
program directory of all three), makes RUN_DIR/queue.db with the demo hall when it is absent, sets
the hall address so that tickets carry the code of their page, gives the dashboard account "admin"
a new one-time password, and starts the queue server, webhall and the print terminal (off screen
when there is no display). Each ticket is written to RUN_DIR/ticket.pdf (the next one replaces it).
Ctrl-C (or SIGTERM) ends them all.

  --any-ports   every program takes free ports instead of the hall's own (12010-12013, 1777,
                12777, and 8080 for the pages); the hall address then names no port
  --help        this text

It prints "hall ready" once the print terminal is connected, after the pages' addresses.
EOF
}

any_ports=0
args=()
for a in "$@"; do
  case "$a" in
    --help) usage; exit 0 ;;
    --any-ports) any_ports=1 ;;
    -*) echo "demo-hall: unknown option $a" >&2; usage >&2; exit 2 ;;
    *) args+=("$a") ;;
  esac
done
((${#args[@]} == 2)) || { usage >&2; exit 2; }
build=$(cd "${args[0]}" && pwd)
mkdir -p "${args[1]}"
run=$(cd "${args[1]}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
logs="$run/drives/c/nimbuslog"

say() { echo "demo-hall: $*"; }
die() { echo "demo-hall: $*" >&2; exit 1; }

# A running server holds an exclusive lock on qserver.lock in its program directory; hold it while
# the programs are replaced, so no server starts from a half-copied binary, and give it back before
# the server starts (the server takes it itself).
mkdir -p "$run/Lib" "$logs"
exec 9>>"$run/qserver.lock"
flock --nonblock 9 || die "qserver is already running from $run (it holds $run/qserver.lock); end it first"
# The daily restart starts relaunch beside the server; printterm loads libdevprint.so beside itself.
cp -f "$build/qserver/qserver" "$build/relaunch/relaunch" "$build/webhall/webhall" \
  "$build/printterm/printterm" "$build/plugins/printer/libdevprint.so" "$run/"
rm -rf "$run/www"
cp -r "$src/webhall/www" "$run/www"
exec 9>&-

[[ -f "$run/Lib/db.ini" ]] ||
  printf '/Data Datasource/String Provider=SQLite;Data Source=%%CurPath%%queue.db\r\n' >"$run/Lib/db.ini"
[[ -f "$run/Lib/qlog.ini" ]] || printf '/Data Log/Grade 3\r\n' >"$run/Lib/qlog.ini"
[[ -f "$run/queue.db" ]] || "$build/common/db/qdbinit" --demo "Provider=SQLite;Data Source=$run/queue.db"

# The address under which phones reach the pages: this machine's first IPv4 address.
host=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -m1 -E '^[0-9]+(\.[0-9]+){3}$' || true)
[[ -n "$host" ]] || host=localhost
web_port=8080
((any_ports)) && web_port=0
hall_address=$host
((any_ports)) || hall_address="$host:$web_port"
# The server reads its ports and the hall address at start; the settings are g_param rows.
python3 - "$run/queue.db" "$hall_address" "$any_ports" <<'EOF'
import sqlite3, sys
path, hall_address, any_ports = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
rows = {"hall_address": hall_address}
if any_ports:
    for key in ("port_viropr", "port_eye", "port_play", "port_print", "port_3pary", "port_hard"):
        rows[key] = "0"
db = sqlite3.connect(path, timeout=5)
with db:
    for name, value in rows.items():
        if db.execute("update g_param set p_value=? where p_name=?", (value, name)).rowcount == 0:
            db.execute("insert into g_param (p_name, p_value) values (?, ?)", (name, value))
db.close()
EOF

# A new password for the dashboard's account at every start, shown once below; only its hash is
# stored.
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(9))')
printf '%s\n' "$password" | "$run/webhall" --add-account admin --role 管理员 >/dev/null

pids=()
stopping=0
# Ends what was started here, and a server the daily restart brought back from RUN_DIR meanwhile
# (relaunch starts it in a session of its own, outside this script's children).
stop_all() {
  ((stopping)) && return
  stopping=1
  trap - INT TERM
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    if [[ "$exe" == "$run/relaunch" || "$exe" == "$run/qserver" ]]; then
      kill -TERM "${p#/proc/}" 2>/dev/null || true
    fi
  done
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap stop_all EXIT

headless=()
qt_env=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  headless=(--headless)
  qt_env=(QT_QPA_PLATFORM=offscreen)
fi

# Waits until FILE holds a line matching PATTERN, while PID lives; prints the line.
await_line() {
  local file=$1 pattern=$2 pid=$3 what=$4 line
  for _ in $(seq 600); do
    line=$(grep -a -m1 -E "$pattern" "$file" 2>/dev/null) && { echo "$line"; return 0; }
    kill -0 "$pid" 2>/dev/null || { cat "$file" >&2; die "$what ended before it was ready"; }
    sleep 0.1
  done
  cat "$file" >&2
  die "$what was not ready within a minute"
}

"$run/qserver" "${headless[@]}" >"$run/qserver.out" 2>&1 &
pids+=($!)
qserver_pid=$!
port_of() { await_line "$run/qserver.out" "^port $1 [0-9]+" "$qserver_pid" qserver | awk '{print $3}'; }
caller_port=$(port_of port_viropr)
console_port=$(port_of port_eye)
player_port=$(port_of port_play)
print_port=$(port_of port_print)
outside_port=$(port_of port_3pary)

"$run/webhall" --port "$web_port" --host 127.0.0.1 --caller-port "$caller_port" \
  --console-port "$console_port" --player-port "$player_port" --outside-port "$outside_port" \
  --www "$run/www" >"$run/webhall.out" 2>&1 &
pids+=($!)
web_port=$(await_line "$run/webhall.out" '^listening [0-9]+' $! webhall | awk '{print $2}')

printf '/Data PrintTerm/Servers 127.0.0.1:%s/PrintName file:ticket.pdf/Port 0/AutoStart 0/AutoHide 1\r\n' \
  "$print_port" >"$run/Lib/Print_Term.ini"
# The server logs each print terminal that connects; the day's log may hold earlier runs' lines.
printers_connected() { cat "$logs"/qlog-*.log 2>/dev/null | grep -ac '外部打印机程序成功连接' || true; }
printers_before=$(printers_connected)
env "${qt_env[@]}" "$run/printterm" >"$run/printterm.out" 2>&1 &
pids+=($!)

cat <<EOF

The demo hall (program directory $run):
  display board   http://localhost:$web_port/board
  ticket kiosk    http://localhost:$web_port/kiosk
  counter page    http://localhost:$web_port/counter     staff 1001, password demo1001, counter W1
  dashboard       http://localhost:$web_port/dashboard   account admin, password $password
                  (a new password at every start)
  phones          tickets carry the code of http://$hall_address/t/...
  tickets         $run/ticket.pdf (each ticket replaces the one before)
  logs            $logs/
Ctrl-C stops the hall.

EOF

# The print terminal connects with the first tick of its timer, about 5 s after it starts; a ticket
# taken before that is not printed. The server logs each print terminal that connects.
connected=0
for _ in $(seq 600); do
  if (($(printers_connected) > printers_before)); then connected=1; break; fi
  kill -0 "${pids[2]}" 2>/dev/null || { cat "$run/printterm.out" >&2; die "printterm ended"; }
  sleep 0.1
done
if ((connected)); then
  say "hall ready"
else
  say "the print terminal has not connected within a minute (see $run/printterm.out); tickets" \
    "print once it has"
fi

while true; do
  wait -n "${pids[@]}" || true
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    say "a program of the hall ended (see $run/*.out and $logs/); stopping the others"
    exit 1
  done
done
