#!/usr/bin/env bash
# The test command: what CI runs (.ci/run). Installs what is missing, then
# builds CMakePresets.json's builds with warnings as errors and tests them:
#
#   dev            the whole tree and the API reference (an undocumented
#                  symbol fails); the suite; clang-tidy on the library
#                  (scripts/lint.sh); the format check (scripts/format.sh)
#   asan           the suite again under AddressSanitizer (LeakSanitizer
#                  included) and UndefinedBehaviorSanitizer
#   no-phonebook   the tree without the phone book, and its suite but the
#                  soak (the plain build's soak covers the same stream)
#   release        the whole tree with gcc, Release: built, not run
#   release-clang  the libraries with clang, Release: built, not run
#   packages       the Debian packages of debian/ (scripts/deb.sh, into
#                  build-deb), checked by lintian and run from a scratch
#                  root (tests/packages/check-packages.sh)
#
# Then the bounded heavier checks: the 32-bit big-endian PowerPC build under
# emulation (scripts/test-ppc.sh, preset ppc) and short fuzz runs
# (scripts/fuzz.sh, preset fuzz). CTEL_QUICK=1 skips those two; JOBS sets
# the parallel jobs (default: every processor). Each build's options are its
# preset's, each test run's its test preset's (timeouts, sanitizer options);
# the test command adds only -DCTEL_WERROR=ON, and the API reference to dev.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

bash scripts/deps.sh

configure() {  # PRESET [OPTION...]
  cmake --preset "$1" -DCTEL_WERROR=ON "${@:2}" >/dev/null
}

echo "== plain build (with the API reference)"
configure dev -DCTEL_BUILD_DOCS=ON
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"

echo "== clang-tidy on the library"
bash scripts/lint.sh

echo "== format"
bash scripts/format.sh --check

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

echo "== without the phone book"
configure no-phonebook
cmake --build --preset no-phonebook -j"$jobs" >/dev/null
ctest --preset no-phonebook -j"$jobs"

# A user's optimised builds: the whole tree with gcc, the libraries with
# clang (its warnings differ; the tests add little there). Built, not run.
echo "== Release builds (gcc: everything; clang: the libraries)"
bash scripts/deps.sh clang >/dev/null
configure release
cmake --build --preset release -j"$jobs" >/dev/null
configure release-clang
cmake --build --preset release-clang -j"$jobs" >/dev/null

echo "== Debian packages (lintian, then run from a scratch root)"
JOBS=$jobs bash scripts/deb.sh build-deb >/dev/null
bash tests/packages/check-packages.sh build-deb

if [ "${CTEL_QUICK:-0}" != "1" ]; then
  for extra in scripts/test-ppc.sh scripts/fuzz.sh; do
    if [ -f "$extra" ]; then
      echo "== $extra"
      bash "$extra"
    fi
  done
fi
