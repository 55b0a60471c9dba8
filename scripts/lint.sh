#!/usr/bin/env bash
# clang-tidy over the library with the checks of .clang-tidy: every src/
# file the build compiles into the production libraries, in parallel. Any
# finding fails the run.
#
#   scripts/lint.sh                    uses build/ (preset dev; configured when missing)
#   BUILD_DIR=... JOBS=... scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

command -v clang-tidy >/dev/null && command -v jq >/dev/null || bash scripts/deps.sh clang-tidy jq
if [ ! -f "$build/compile_commands.json" ]; then
  if [ -n "${BUILD_DIR:-}" ]; then
    echo "lint: $build has no compile_commands.json: configure it first" >&2
    exit 1
  fi
  cmake --preset dev >/dev/null
fi

# The production variant of each file only (the test variant differs by the
# allocation hook), so no file is read twice; the hook itself (src/testing)
# is no part of the libraries.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$(pwd)
jq --arg src "$root/src/" '[.[] | select(.file | startswith($src))
                               | select(.file | startswith($src + "testing/") | not)
                               | select(.command | contains("CTEL_ALLOC_HOOKS") | not)]' \
  "$build/compile_commands.json" >"$work/compile_commands.json"
mapfile -t files < <(jq -r '.[].file' "$work/compile_commands.json" | sort -u)
if [ "${#files[@]}" -eq 0 ]; then
  echo "lint: no library sources in $build/compile_commands.json" >&2
  exit 1
fi

# The commands are gcc's: options clang does not know (-Wno-error=restrict)
# are no finding.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P"$jobs" -n2 clang-tidy -p "$work" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Error while processing' \
    "$work/out" >&2 || true
  echo "lint: clang-tidy found problems in the library (see above)" >&2
  exit 1
fi
echo "lint: ${#files[@]} library files, no findings"
