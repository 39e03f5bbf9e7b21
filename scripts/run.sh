#!/usr/bin/env bash
# Installs what is missing, builds, and starts the queue server with a demo hall.
#
# The server runs from run/ below the repository (its program directory): run/Lib/db.ini points at
# run/queue.db, which is created with the demo hall when it does not exist; logs go to
# run/drives/c/nimbuslog/. Without a display the server runs headless; Ctrl-C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qserver relaunch qdbinit qctl

run="$root/run"
mkdir -p "$run/Lib" "$run/drives/c/nimbuslog"
# The daily restart starts relaunch beside the server, so both live in the program directory.
cp -f build/qserver/qserver build/relaunch/relaunch "$run/"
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
