#!/usr/bin/env bash
# Optional: what one frame costs on the receive path, counted rather than
# timed. Runs the receive benchmark of one frame type (default
# CallProgress21; also CallInfo20AllStrings, ListEntry65) under callgrind,
# once for the bare loop and once for the library, and prints the
# instructions each function executes per frame and llvm-mca's model of
# the cycles per frame (scripts/hot-path.py). Independent of other load on
# the machine, unlike the timings of scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
frame=${1:-CallProgress21}
bash scripts/deps.sh valgrind llvm binutils python3 >/dev/null
cmake --preset bench >/dev/null  # Release into build-bench, as scripts/bench.sh
cmake --build --preset bench -j"${JOBS:-$(nproc)}" --target transport_bench >/dev/null

profile() {
  local which=$1 collect=$2 sink=$3
  valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="build-bench/hot-$which.out" \
    --toggle-collect="$collect" build-bench/bench/transport_bench \
    --benchmark_filter="^$which/$frame/" --benchmark_min_time=0.01 >/dev/null 2>&1
  python3 scripts/hot-path.py "build-bench/hot-$which.out" "$which/$frame" "$sink"
}
profile Bare '(anonymous namespace)::SliceBlock*' '::TakeFrame('
profile Library 'libctel::ReadHandler*' 'CountingHandlers()::{lambda'
