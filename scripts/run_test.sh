#!/usr/bin/env bash
# scripts/run.sh, while a server holds the lock of run/: it ends with status 1 and a message
# before it installs, builds or replaces anything. Runs on a copy of the script in a temporary
# tree whose other scripts record that they were called.
set -euo pipefail
script_dir=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/run"
cp "$script_dir/run.sh" "$tmp/scripts/run.sh"
printf '#!/bin/sh\ntouch "%s/install-deps-ran"\n' "$tmp" >"$tmp/scripts/install-deps.sh"
chmod +x "$tmp/scripts/install-deps.sh"
printf 'the running binary\n' >"$tmp/run/qserver"

exec 9>>"$tmp/run/qserver.lock"
flock --nonblock 9  # as a running server does
status=0
"$tmp/scripts/run.sh" >"$tmp/out" 2>&1 || status=$?
exec 9>&-

fail() { echo "FAIL: $*"; cat "$tmp/out"; exit 1; }
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
grep -q "already running" "$tmp/out" || fail "no message"
[[ ! -e "$tmp/install-deps-ran" ]] || fail "it went on to install"
[[ "$(cat "$tmp/run/qserver")" == "the running binary" ]] || fail "the binary was replaced"

# Without the lock held it goes on (here to the stand-in install step, then fails at cmake's
# missing source tree, which is fine: it got past the check).
"$tmp/scripts/run.sh" >"$tmp/out" 2>&1 || true
[[ -e "$tmp/install-deps-ran" ]] || fail "it stopped although no server runs"
echo "ok"
