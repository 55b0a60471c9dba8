#!/usr/bin/env bash
# The shared library exports exactly the functions the public header
# declares, each with a symbol version of the SONAME's major number
# (CTEL_<major> or CTEL_<major>.<minor>, src/ctel.map.in).
# Usage: check-symbols.sh LIB HEADER [SOURCE...]
# Functions that the given sources define are not expected: a build
# without the phone book passes its sources, which it leaves out.
set -euo pipefail
lib=$1 header=$2
shift 2
# nm -D shows name@@VERSION for the default version of a symbol.
versioned=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sort -u)
exported=$(sed 's/@.*//' <<<"$versioned" | sort -u)
declared=$(grep -oE 'CTEL_EXPORT[^(]*\bctel_[A-Za-z0-9_]+\(' "$header" |
           grep -oE 'ctel_[A-Za-z0-9_]+' | sort -u)
if [ $# -gt 0 ]; then
  left_out=$(cat "$@" | grep -oE 'CTEL_EXPORT[^(]*\bctel_[A-Za-z0-9_]+\(' |
             grep -oE 'ctel_[A-Za-z0-9_]+' | sort -u)
  declared=$(comm -23 <(echo "$declared") <(echo "$left_out"))
fi
if [ "$exported" != "$declared" ]; then
  echo "exported but not declared:"; comm -23 <(echo "$exported") <(echo "$declared")
  echo "declared but not exported (a function missing from src/ctel.map.in stays local):"
  comm -13 <(echo "$exported") <(echo "$declared")
  exit 1
fi
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ -n "$soname" ] || { echo "no SONAME"; exit 1; }
major=${soname##*.so.}
unversioned=$(grep -vE "@@CTEL_${major}(\.[0-9]+)?$" <<<"$versioned" || true)
if [ -n "$unversioned" ]; then
  echo "functions without a CTEL_${major} symbol version (SONAME $soname):"
  echo "$unversioned"
  exit 1
fi
nodes=$(sed 's/.*@@//' <<<"$versioned" | sort -u | tr '\n' ' ')
echo "$(echo "$exported" | wc -l) ctel_* functions exported, SONAME $soname, versions $nodes"
