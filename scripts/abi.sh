#!/usr/bin/env bash
# libctel's ABI against the baselines in abi/ (libabigail's abidw and
# abidiff, over a build with debug information and the public headers in
# include/ only).
#
#   scripts/abi.sh check LIBCTEL BASELINE   compare a built library with a baseline;
#                                           fails on any change to what the baseline has
#   scripts/abi.sh update                   rebuild the baselines of this machine
#                                           (abi/libctel.x86_64.abi) and of the device
#                                           (abi/libctel.powerpc.abi)
#
# Added functions pass the check; a changed record layout, a changed or
# removed function, a changed symbol version or SONAME do not. Changing
# the ABI on purpose: "Changing the ABI" in CONTRIBUTING.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v abidw >/dev/null 2>&1 || ! command -v abidiff >/dev/null 2>&1; then
  echo "abidw and abidiff (abigail-tools) are not installed" >&2
  exit 77
fi

# What is compared: the functions the library exports and the types they
# reach, as declared in include/. Source locations and the libraries it
# needs are left out, so the baseline changes only with the ABI.
# Translation units are named relative to the source tree.
dump() {  # LIB OUT
  abidw --headers-dir "$root/include" --drop-private-types --exported-interfaces-only \
        --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed \
        --type-id-style hash "$1" | sed "s|path='$root/|path='|" >"$2"
}

check() {  # LIB BASELINE
  local lib=$1 baseline=$2 tmp rc=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  dump "$lib" "$tmp/current.abi"
  abidiff --no-added-syms "$baseline" "$tmp/current.abi" >"$tmp/report" 2>&1 || rc=$?
  # abidiff's exit status is a bit field: 1 error, 2 usage, 4 the ABI
  # changed, 8 the change is incompatible. A changed record reached only
  # through pointers is an ABI change without the incompatible bit, and it
  # breaks applications all the same: any bit fails.
  if [ "$rc" -ne 0 ]; then
    cat "$tmp/report"
    echo "libctel's ABI differs from ${baseline#"$root"/} (abidiff status $rc):" \
         "if that is intended, see 'Changing the ABI' in CONTRIBUTING.md" >&2
    return 1
  fi
  echo "libctel matches ${baseline#"$root"/} ($(grep -c '<elf-symbol' "$baseline") functions)"
}

# The baselines' builds are the presets abi (build-abi) and abi-ppc
# (build-abi-ppc).
update() {
  local jobs=${JOBS:-4} sysroot
  cd "$root"
  cmake --preset abi >/dev/null
  cmake --build --preset abi --target ctel -j"$jobs" >/dev/null
  dump "$(library_in build-abi)" "$root/abi/libctel.$(uname -m).abi"

  sysroot=$(bash scripts/ppc-deps.sh)
  cmake --preset abi-ppc -DCTEL_PPC_SYSROOT="$sysroot" >/dev/null
  cmake --build --preset abi-ppc --target ctel -j"$jobs" >/dev/null
  dump "$(library_in build-abi-ppc)" "$root/abi/libctel.powerpc.abi"
  git status --short -- abi
}

library_in() {  # BUILD_DIR: the built libctel.so.X.Y.Z
  find "$1" -name 'libctel.so.*.*.*' -type f -not -path '*/install*' | head -1
}

case "${1:-}" in
  check) [ $# -eq 3 ] || { echo "usage: $0 check LIBCTEL BASELINE" >&2; exit 2; }; check "$2" "$3" ;;
  update) update ;;
  *) echo "usage: $0 check LIBCTEL BASELINE | update" >&2; exit 2 ;;
esac
