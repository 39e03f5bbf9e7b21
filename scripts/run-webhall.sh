#!/usr/bin/env bash
# Builds and starts webhall beside the queue server of ./scripts/run.sh: the hall's pages on
# http://localhost:8080/ (board, counter, kiosk, dashboard). Start ./scripts/run.sh first (in
# another terminal); this one runs webhall from run/ with run/Lib/db.ini and the default ports.
# The first start asks for the dashboard password (stored as a hash in run/Lib/webhall.ini).
# Ctrl-C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target webhall

run="$root/run"
mkdir -p "$run/Lib" "$run/drives/c/nimbuslog"
cp -f build/webhall/webhall "$run/"
rm -rf "$run/www"
cp -r webhall/www "$run/www"
if ! grep -qs '^/Data Dashboard' "$run/Lib/webhall.ini"; then
  if [[ -t 0 ]]; then
    read -rsp "Dashboard password (at least 6 characters): " password
    echo
    printf '%s\n' "$password" | "$run/webhall" --set-password
  else
    echo "webhall: no dashboard password yet; set one with: $run/webhall --set-password"
  fi
fi
echo "webhall: open http://localhost:8080/ (log in $run/drives/c/nimbuslog/)"
exec "$run/webhall" "$@"
