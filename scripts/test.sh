#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build, once more under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests (network layer, the peers'
# protocol client, queue core, the server over TCP, the short soak) under ThreadSanitizer, and each
# fuzz target for a few seconds in a clang build; the server's locking is checked by clang's
# thread-safety analysis.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQMS_WERROR=ON "$@" >/dev/null
}

build_and_test() {
  local dir=$1
  shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

step() {
  echo "== $1 ($(date +%T))"
}

step "build and tests"
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

step "AddressSanitizer + UndefinedBehaviorSanitizer"
# Leaks inside a few system libraries are suppressed (scripts/lsan.supp says which and why).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DQMS_SANITIZE=ON

# Only the programs whose tests run threads against each other are built (the tests of programs
# left unbuilt are skipped: GoogleTest's as _NOT_BUILT, webhall's browser tests by name, as they
# need the server). Every process writes its reports (the servers the tests start as well) into
# one folder; any report fails the run.
step "ThreadSanitizer"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMS_SANITIZE_THREAD=ON
cmake --build build-tsan -j "$jobs" --target qms_net_test qms_proto_test qserver_core_test qserver_test qsoak \
  webhall_test webhall qms_reserve_ports
# Races inside system libraries TSan cannot see into are suppressed (scripts/tsan.supp says which).
tsan_reports=$(mktemp -d)
tsan_status=0
TSAN_OPTIONS="log_path=$tsan_reports/report second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 600 \
  -E "_NOT_BUILT|^webhall_(reports_|ticket_|admin_hall_)?browser_test$" || tsan_status=$?
if compgen -G "$tsan_reports/report*" >/dev/null; then
  cat "$tsan_reports"/report*
  echo "ThreadSanitizer found data races (reports above)"
  exit 1
fi
rm -rf "$tsan_reports"
((tsan_status == 0)) || exit "$tsan_status"

# The locking rules written into the server's code (QMS_GUARDED_BY, QMS_REQUIRES) are checked by
# clang's thread-safety analysis; only the server's libraries are built.
step "thread-safety analysis"
CC=clang CXX=clang++ configure build-tsa -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety"
cmake --build build-tsa -j "$jobs" --target qserver_dispatch webhall_core

step "fuzzing"
CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMS_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target qms_fuzzers
ctest --test-dir build-fuzz -L fuzz -j "$jobs" --output-on-failure

step "done"
echo "all tests passed"
