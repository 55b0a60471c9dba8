#!/usr/bin/env bash
# The shared library exports exactly the functions the public header declares.
set -euo pipefail
lib=$1 header=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sort -u)
declared=$(grep -oE 'CTEL_EXPORT[^(]*\bctel_[A-Za-z0-9_]+\(' "$header" |
           grep -oE 'ctel_[A-Za-z0-9_]+' | sort -u)
if [ "$exported" != "$declared" ]; then
  echo "exported but not declared:"; comm -23 <(echo "$exported") <(echo "$declared")
  echo "declared but not exported:"; comm -13 <(echo "$exported") <(echo "$declared")
  exit 1
fi
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ -n "$soname" ] || { echo "no SONAME"; exit 1; }
echo "$(echo "$exported" | wc -l) ctel_* functions exported, SONAME $soname"
