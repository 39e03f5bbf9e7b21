#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs each for the given number of seconds
# (default 600) over its seed corpus in fuzz/corpus/. New interesting inputs are kept in
# build-fuzz/fuzz/work/<target>/, findings in build-fuzz/fuzz/artifacts/. With --merge the new
# inputs that add coverage are merged into the seed corpus afterwards.
#   scripts/fuzz.sh [SECONDS] [--merge] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
merge=0
targets=()
for a in "$@"; do
  case $a in
    --merge) merge=1 ;;
    [0-9]*) seconds=$a ;;
    *) targets+=("$a") ;;
  esac
done
if ((${#targets[@]} == 0)); then
  targets=(param_string frame_assembler cmd_msg xml_shape media_content print_content sql_translate dispatch)
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQMS_FUZZ=ON -DQMS_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target qms_fuzzers

failed=0
for t in "${targets[@]}"; do
  work=build-fuzz/fuzz/work/$t
  mkdir -p "$work" build-fuzz/fuzz/artifacts
  echo "== $t: $seconds s"
  if ! "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/fuzz/artifacts/$t-" "$work" "fuzz/corpus/$t" \
    >"build-fuzz/fuzz/$t.log" 2>&1; then
    echo "   FOUND a failure: see build-fuzz/fuzz/$t.log and build-fuzz/fuzz/artifacts/"
    failed=1
  fi
  grep -E "number_of_executed_units|new_units_added" "build-fuzz/fuzz/$t.log" | sed 's/^/   /'
  if ((merge)); then
    "build-fuzz/fuzz/fuzz_$t" -merge=1 "fuzz/corpus/$t" "$work" >/dev/null 2>&1
  fi
done
exit $failed
