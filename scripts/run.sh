#!/usr/bin/env bash
# Installs what is missing, builds, and brings up the whole demo hall from run/ below the
# repository (scripts/demo-hall.sh): the queue server on run/queue.db (made with the demo hall when
# it does not exist), webhall with its pages, and a print terminal writing each ticket to
# run/ticket.pdf. Prints the pages' addresses and the dashboard's account; Ctrl-C ends it all.
set -euo pipefail
cd "$(dirname "$0")/.."
run="$(pwd)/run"

case "${1:-}" in
  --help)
    cat <<'TEXT'
Usage: scripts/run.sh

Installs what is missing (Debian packages, as root), builds, and runs the demo hall from run/:
qserver on run/queue.db, webhall's pages on port 8080, and a print terminal writing each ticket
to run/ticket.pdf. Prints the addresses of the board, kiosk, counter page and dashboard and the
dashboard's account with a new one-time password. Ctrl-C ends everything it started.
TEXT
    exit 0
    ;;
  "") ;;
  *) echo "run.sh: unknown argument $1 (see scripts/run.sh --help)" >&2; exit 2 ;;
esac

# A running server holds an exclusive lock on qserver.lock in its program directory; while it does,
# nothing here may be replaced (its binary, its settings), so stop before installing or building.
if [[ -e "$run/qserver.lock" ]] && ! flock --nonblock "$run/qserver.lock" true; then
  echo "qserver is already running from $run (it holds $run/qserver.lock); end it first" >&2
  exit 1
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qserver relaunch qdbinit qctl webhall printterm devprint
exec scripts/demo-hall.sh build "$run"
