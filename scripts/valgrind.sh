#!/usr/bin/env bash
# Optional: the unit suite under valgrind memcheck (preset dev, in build/).
# Any error, leak or use of an uninitialised byte fails the run. Arguments
# go to the suite (--gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh valgrind
cmake --preset dev >/dev/null
cmake --build --preset dev -j"${JOBS:-$(nproc)}" --target ctel_unit
valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes --trace-children=no build/tests/unit/ctel_unit --gtest_brief=1 "$@"
