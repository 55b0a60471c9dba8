#!/usr/bin/env bash
# Bounded fuzzing runs: every fuzz target for FUZZ_SECONDS (default 50) each,
# two at a time (eight targets, four rounds: under four minutes in all on two
# cores), starting from the committed seed corpus (copied, so the tree stays
# clean). Any crash, leak or undefined behaviour fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-50}
bash scripts/deps.sh clang libclang-rt-14-dev

cmake --preset fuzz >/dev/null  # build-fuzz, clang
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz() {  # TARGET: its log in $work/NAME.log, its exit status in $work/NAME.status
  local name seeds status=0
  name=$(basename "$1")
  seeds=fuzz/corpus/${name%_fuzz}
  mkdir -p "$work/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$name"/
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$1" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}
targets=(build-fuzz/fuzz/*_fuzz)
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  echo "== ${targets[*]:i:2} for ${seconds}s" | sed 's|build-fuzz/fuzz/||g'
  for target in "${targets[@]:i:2}"; do fuzz "$target" & done
  wait
done
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  status=$(cat "$work/$name.status")
  echo "== $name"
  grep -E '^(stat::number_of_executed_units|Done)' "$work/$name.log" || true
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$name failed (exit $status):"
    grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED|RELOAD)' "$work/$name.log" | tail -60
    for f in "$work/$name"-crash-* "$work/$name"-leak-* "$work/$name"-timeout-* "$work/$name"-oom-*; do
      [ -e "$f" ] && { echo "input $f:"; od -A x -t x1z "$f" | head -40; }
    done
  fi
done
exit "$failed"
