#!/usr/bin/env bash
# clang-format with .clang-format over every C and C++ source of the tree
# (tracked *.c, *.h, *.cpp, *.hpp; the .def message list is written by hand).
# One version, 16, for everybody: versions lay code out differently (14
# mangles requires-clauses).
#
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists the files that are not
#                               formatted and fails when there is one
set -euo pipefail
cd "$(dirname "$0")/.."
mode=apply
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

format=clang-format-16
command -v "$format" >/dev/null || bash scripts/deps.sh "$format"
jobs=$(nproc)
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')

if [ "$mode" = apply ]; then
  printf '%s\n' "${files[@]}" | xargs -P"$jobs" -n16 "$format" -i
  exit 0
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P"$jobs" -n16 "$format" --dry-run --Werror >"$out" 2>&1 || true
mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error):' "$out" | cut -d: -f1 | sort -u)
if [ "${#bad[@]}" -eq 0 ] && [ -s "$out" ]; then
  cat "$out" >&2  # clang-format itself failed (a bad .clang-format, say)
  exit 1
fi
if [ "${#bad[@]}" -ne 0 ]; then
  printf 'not formatted: %s\n' "${bad[@]}" >&2
  echo "format: ${#bad[@]} of ${#files[@]} files differ from .clang-format (run scripts/format.sh)" >&2
  exit 1
fi
echo "format: all ${#files[@]} files follow .clang-format"
