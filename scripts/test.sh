#!/usr/bin/env bash
# The test command: installs what is missing, builds with warnings as
# errors (the API reference too: an undocumented symbol fails), runs
# clang-tidy on the library, and runs the whole suite twice, plainly and under
# AddressSanitizer + UndefinedBehaviorSanitizer; then builds Release with gcc
# and (the libraries) with clang. Then the bounded heavier
# checks: the 32-bit big-endian build under emulation and short fuzz runs.
# Set CTEL_QUICK=1 to skip the heavier checks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh

# The builds are CMakePresets.json's; warnings are errors here only.
echo "== plain build (with the API reference)"
cmake --preset dev -DCTEL_BUILD_DOCS=ON -DCTEL_WERROR=ON >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 120

echo "== clang-tidy on the library"
bash scripts/lint.sh

echo "== format"
bash scripts/format.sh --check

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan -DCTEL_WERROR=ON >/dev/null
cmake --build --preset asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 240

# A user's optimised builds: the whole tree with gcc, the libraries with
# clang (its warnings differ; the tests add little there). Built, not run.
echo "== Release builds (gcc: everything; clang: the libraries)"
bash scripts/deps.sh clang >/dev/null
cmake --preset release -DCTEL_WERROR=ON >/dev/null
cmake --build --preset release -j"$jobs" >/dev/null
cmake --preset release-clang -DCTEL_WERROR=ON >/dev/null
cmake --build --preset release-clang -j"$jobs" >/dev/null

if [ "${CTEL_QUICK:-0}" != "1" ]; then
  for extra in scripts/test-ppc.sh scripts/fuzz.sh; do
    if [ -f "$extra" ]; then
      echo "== $extra"
      bash "$extra"
    fi
  done
fi
