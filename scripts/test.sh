#!/usr/bin/env bash
# The test command: installs what is missing, builds with warnings as
# errors (the API reference too: an undocumented symbol fails), and runs the whole suite twice, plainly and under
# AddressSanitizer + UndefinedBehaviorSanitizer. Then the bounded heavier
# checks: the 32-bit big-endian build under emulation and short fuzz runs.
# Set CTEL_QUICK=1 to skip the heavier checks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh

echo "== plain build (with the API reference)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DCTEL_BUILD_DOCS=ON -DCTEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 120

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCTEL_SANITIZE=ON -DCTEL_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 240

if [ "${CTEL_QUICK:-0}" != "1" ]; then
  for extra in scripts/test-ppc.sh scripts/fuzz.sh; do
    if [ -f "$extra" ]; then
      echo "== $extra"
      bash "$extra"
    fi
  done
fi
