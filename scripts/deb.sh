#!/usr/bin/env bash
# Builds the Debian packages of debian/ (debhelper, dpkg-buildpackage -b)
# from a copy of the tree in OUT (default: build-deb in the tree), so that
# the checkout stays clean and the packages land in OUT, not beside it.
# The build's log is OUT/build.log; JOBS sets the parallel jobs. No
# -dbgsym packages: the test command does not need them, and compressing
# their debug information is a good part of the build's time.
# Usage: scripts/deb.sh [OUT]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build-deb}
jobs=${JOBS:-$(nproc)}

# OUT is emptied: refuse a directory that is not an earlier OUT.
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/build.log" ]; then
    echo "deb.sh: $out is not empty and holds no earlier package build: not removing it" >&2
    exit 64
fi
rm -rf "$out"
mkdir -p "$out/ctel"
out=$(cd "$out" && pwd)
cd "$src"
# The tree as git has it, new files included, nothing it ignores.
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$out/ctel"

# Debian's interpreters and tools, whatever else comes first on PATH.
if ! (cd "$out/ctel" && env PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="nocheck noddebs" \
        dpkg-buildpackage -b -uc -us -j"$jobs") >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "deb.sh: the package build failed; the whole log is $out/build.log" >&2
    exit 1
fi
rm -rf "$out/ctel"
ls "$out"/*.deb
