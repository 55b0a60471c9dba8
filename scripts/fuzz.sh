#!/usr/bin/env bash
# Bounded fuzzing runs: every fuzz target for FUZZ_SECONDS (default 40) each,
# four targets, under three minutes in all, starting from the committed seed corpus
# (copied, so the tree stays clean).
# Any crash, leak or undefined behaviour fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-40}
bash scripts/deps.sh clang libclang-rt-14-dev

cmake --preset fuzz >/dev/null  # build-fuzz, clang
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  seeds=fuzz/corpus/${name%_fuzz}
  mkdir -p "$work/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$name"/
  echo "== $name for ${seconds}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$name" >"$work/$name.log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|Done)' "$work/$name.log" || true
  if [ "$status" -ne 0 ]; then
    echo "$name failed (exit $status):"
    grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED|RELOAD)' "$work/$name.log" | tail -60
    for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$f" ] && { echo "input $f:"; od -A x -t x1z "$f" | head -40; }
    done
    exit 1
  fi
done
