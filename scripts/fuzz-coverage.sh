#!/usr/bin/env bash
# Line coverage of the decoders and the frame checks reached by a fuzz
# corpus: builds the targets with clang's source coverage, replays the
# corpus (default: the committed seeds) and prints llvm-cov's report.
# Usage: scripts/fuzz-coverage.sh [corpus-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-fuzz/corpus/receive}
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B build-cov -DCMAKE_BUILD_TYPE=Debug -DCTEL_BUILD_FUZZ=ON \
  -DCTEL_BUILD_TESTS=OFF -DCTEL_BUILD_TOOLS=OFF -DCTEL_BUILD_EXAMPLES=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build build-cov -j"$(nproc)" --target receive_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ASAN_OPTIONS=detect_leaks=0 LLVM_PROFILE_FILE="$work/run.profraw" \
  build-cov/fuzz/receive_fuzz -runs=0 "$corpus" >/dev/null 2>&1
llvm-profdata merge -sparse "$work/run.profraw" -o "$work/run.profdata"
llvm-cov report build-cov/fuzz/receive_fuzz -instr-profile="$work/run.profdata" \
  src/client/dispatch.cpp src/client/primitives.cpp src/events
