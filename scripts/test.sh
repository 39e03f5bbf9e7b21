#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build, once more under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests (network layer, the peers'
# protocol client, queue core, the server over TCP, the short soak) under ThreadSanitizer, and each
# fuzz target for a few seconds in a clang build; the server's locking is checked by clang's
# thread-safety analysis.
#
# test.sh --stress builds the normal, sanitizer and ThreadSanitizer trees, then runs their suites
# twice in a row while the machine is kept busy: stress-ng on every core and a process holding
# a few thousand loopback connections (scripts/hold-connections.py). It prints each round's time
# and counts, and fails when any run failed; nothing it started is left running however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

stress=false
case ${1:-} in
  "") ;;
  --stress) stress=true ;;
  *)
    echo "usage: $0 [--stress]" >&2
    exit 2
    ;;
esac

./scripts/install-deps.sh

jobs=$(nproc)

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQMS_WERROR=ON "$@" >/dev/null
}

step() {
  echo "== $1 ($(date +%T))"
}

run_ctest() {
  ctest --test-dir "$@" -j "$jobs" --output-on-failure --timeout 600
}

build_normal() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$jobs"
}

test_normal() {
  run_ctest build
}

build_asan() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DQMS_SANITIZE=ON
  cmake --build build-asan -j "$jobs"
}

# Leaks inside a few system libraries are suppressed (scripts/lsan.supp says which and why).
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp run_ctest build-asan
}

# Only the programs whose tests run threads against each other are built (the tests of programs
# left unbuilt are skipped: GoogleTest's as _NOT_BUILT; by name webhall's browser tests, which need
# the server, and the tests that run every program of the build: the man pages' answers, the demo
# hall, the commands of the docs).
build_tsan() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMS_SANITIZE_THREAD=ON
  cmake --build build-tsan -j "$jobs" --target qms_net_test qms_proto_test qserver_core_test \
    qserver_test qsoak webhall_test webhall qms_reserve_ports
}

# Every process writes its reports (the servers the tests start as well) into one folder; any
# report fails the run. Races inside system libraries TSan cannot see into are suppressed
# (scripts/tsan.supp says which).
tsan_skipped='_NOT_BUILT|^webhall_(reports_|ticket_|admin_hall_)?browser_test$'
tsan_skipped+='|^Programs\.AnswerHelpAndVersionWithoutADisplay$|^DemoHall\.|^docs_commands$'
test_tsan() {
  local reports status=0
  reports=$(mktemp -d)
  TSAN_OPTIONS="log_path=$reports/report second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    run_ctest build-tsan -E "$tsan_skipped" ||
    status=$?
  if compgen -G "$reports/report*" >/dev/null; then
    cat "$reports"/report*
    echo "ThreadSanitizer found data races (reports above)"
    status=1
  fi
  rm -rf "$reports"
  return "$status"
}

if ! $stress; then
  step "build and tests"
  build_normal
  test_normal

  step "AddressSanitizer + UndefinedBehaviorSanitizer"
  build_asan
  test_asan

  step "ThreadSanitizer"
  build_tsan
  test_tsan

  # The locking rules written into the server's code (QMS_GUARDED_BY, QMS_REQUIRES) are checked by
  # clang's thread-safety analysis; only the server's libraries are built.
  step "thread-safety analysis"
  CC=clang CXX=clang++ configure build-tsa -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety"
  cmake --build build-tsa -j "$jobs" --target qserver_dispatch webhall_app

  step "fuzzing"
  CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMS_FUZZ=ON
  cmake --build build-fuzz -j "$jobs" --target qms_fuzzers
  ctest --test-dir build-fuzz -L fuzz -j "$jobs" --output-on-failure

  step "done"
  echo "all tests passed"
  exit 0
fi

step "builds for the stress rounds"
build_normal
build_asan
build_tsan

# The load: each process is told to stop when this script goes (stress-ng by setpriv --pdeathsig,
# the holder by itself and by the end of its input), and stopped by the trap on every way out;
# stress-ng also ends by itself after a bound.
load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

connections=${QMS_STRESS_CONNECTIONS:-2500}
step "load: stress-ng --cpu $jobs and $connections loopback connections"
setpriv --pdeathsig TERM stress-ng --cpu "$jobs" --timeout 4h --quiet &
load_pids+=($!)
coproc HOLDER { exec python3 scripts/hold-connections.py "$connections"; }
load_pids+=("$HOLDER_PID")
read -r holding <&"${HOLDER[0]}" || true
if [[ $holding != "holding $connections connections" ]]; then
  echo "the connections could not be opened: ${holding:-nothing said}" >&2
  exit 1
fi

# One suite's run: its time and counts into the summary, its status kept.
summary=()
failed=0
run_suite() {
  local round=$1 name=$2 log start status=0 counts
  log=$(mktemp)
  step "round $round: $name"
  start=$(date +%s)
  "test_$name" 2>&1 | tee "$log" || status=$?
  counts=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  rm -f "$log"
  summary+=("round $round  $(printf '%-7s' "$name") $(($(date +%s) - start)) s  ${counts:-no count}  (exit $status)")
  ((status == 0)) || failed=1
}

for round in 1 2; do
  for suite in normal asan tsan; do
    run_suite "$round" "$suite"
  done
done
stop_load

step "stress rounds"
printf '%s\n' "${summary[@]}"
if ((failed)); then
  echo "a stress round failed (see above)"
  exit 1
fi
echo "every stress round passed"
