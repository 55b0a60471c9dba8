#!/usr/bin/env bash
# Every function of the public header that takes a client first has its
# CTEL_FUNCTION (or, of the phone book, CTEL_BOOK_FUNCTION) row in the
# message list, so that ctel::Client (ctel.hpp) has its member; ctel_Close
# is the class's own Close().
# Usage: check-client-members.sh HEADER LIST
set -euo pipefail
header=$1 list=$2
declared=$(tr '\n' ' ' <"$header" | grep -oE '\bctel_[A-Za-z0-9_]+\(ctel_Client \*client\b' |
           sed 's/(.*//; s/^ctel_//' | grep -vx Close | sort -u)
listed=$(grep -oE '^CTEL_(BOOK_)?FUNCTION\([A-Za-z0-9_]+' "$list" | sed 's/^[A-Z_]*(//' | sort -u)
if [ "$declared" != "$listed" ]; then
  echo "declared with a client first but without a CTEL_FUNCTION row (no ctel::Client member):"
  comm -23 <(echo "$declared") <(echo "$listed")
  echo "CTEL_FUNCTION rows of no such function:"
  comm -13 <(echo "$declared") <(echo "$listed")
  exit 1
fi
echo "$(wc -l <<<"$listed") functions on a client, each with its row in the list"
