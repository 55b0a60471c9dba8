#!/usr/bin/env bash
# Line coverage of the decoders and the frame checks reached by a fuzz
# corpus: builds the targets with clang's source coverage, replays the
# corpus (default: the committed seeds) and prints llvm-cov's report.
# Usage: scripts/fuzz-coverage.sh [corpus-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-fuzz/corpus/receive}
cmake --preset fuzz-coverage >/dev/null  # build-cov, clang
cmake --build --preset fuzz-coverage -j"${JOBS:-$(nproc)}" --target receive_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ASAN_OPTIONS=detect_leaks=0 LLVM_PROFILE_FILE="$work/run.profraw" \
  build-cov/fuzz/receive_fuzz -runs=0 "$corpus" >/dev/null 2>&1
llvm-profdata merge -sparse "$work/run.profraw" -o "$work/run.profdata"
llvm-cov report build-cov/fuzz/receive_fuzz -instr-profile="$work/run.profdata" \
  src/client/dispatch.cpp src/client/primitives.cpp src/events
