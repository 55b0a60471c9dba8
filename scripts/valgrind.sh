#!/usr/bin/env bash
# Optional: the unit suite under valgrind memcheck (plain build). Any error,
# leak or use of an uninitialised byte fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh valgrind
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$(nproc)" --target ctel_unit
valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes --trace-children=no build/tests/ctel_unit --gtest_brief=1 "$@"
