#!/usr/bin/env bash
# Installs what is missing, builds, and starts the queue server with a demo hall.
#
# The server runs from run/ below the repository (its program directory): run/Lib/db.ini points at
# run/queue.db, which is created with the demo hall when it does not exist; logs go to
# run/drives/c/nimbuslog/. Without a display the server runs headless; Ctrl-C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
run="$root/run"

# A running server holds an exclusive lock on qserver.lock in its program directory; while it does,
# nothing here may be replaced (its binary, its settings).
check_not_running() {
  [[ -e "$run/qserver.lock" ]] || return 0
  if ! flock --nonblock "$run/qserver.lock" true; then
    echo "qserver is already running from $run (it holds $run/qserver.lock); end it first" >&2
    exit 1
  fi
}
check_not_running

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qserver relaunch qdbinit qctl

mkdir -p "$run/Lib" "$run/drives/c/nimbuslog"
# Hold the lock while replacing the programs, so no server starts from a half-copied binary, and
# give it back before the server starts (the server takes it itself).
exec 9>>"$run/qserver.lock"
if ! flock --nonblock 9; then
  echo "qserver is already running from $run (it holds $run/qserver.lock); end it first" >&2
  exit 1
fi
# The daily restart starts relaunch beside the server, so both live in the program directory.
cp -f build/qserver/qserver build/relaunch/relaunch "$run/"
exec 9>&-
[[ -f "$run/Lib/db.ini" ]] ||
  printf '/Data Datasource/String Provider=SQLite;Data Source=%%CurPath%%queue.db\r\n' >"$run/Lib/db.ini"
[[ -f "$run/Lib/qlog.ini" ]] || printf '/Data Log/Grade 3\r\n' >"$run/Lib/qlog.ini"
if [[ ! -f "$run/queue.db" ]]; then
  build/common/db/qdbinit --demo "Provider=SQLite;Data Source=$run/queue.db"
fi

args=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then args+=(--headless); fi
echo "qserver: program directory $run, log in $run/drives/c/nimbuslog/"
exec "$run/qserver" "${args[@]}"
