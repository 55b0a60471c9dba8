#!/bin/sh
# Builds the whole library, phone book included, and its tests for the
# device (32-bit big-endian PowerPC) and runs them under qemu-user.
#
#   scripts/test-ppc.sh            build in build-ppc and run every test
#   BUILD_DIR=... BUILD_TYPE=... JOBS=... TEST_TIMEOUT=... scripts/test-ppc.sh
#
# Mini-XML and SQLite for the target come from scripts/ppc-deps.sh (built
# once from Debian's source packages and kept outside the work tree).
set -eu

cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-ppc}
build_type=${BUILD_TYPE:-Debug}
test_timeout=${TEST_TIMEOUT:-300}
jobs=${JOBS:-$(nproc)}
# The machine is shared: at most 8 jobs unless JOBS says otherwise.
if [ -z "${JOBS:-}" ] && [ "$jobs" -gt 8 ]; then jobs=8; fi

# The emulator and GoogleTest's sources (built for the target); the
# cross compiler comes with ppc-deps.sh.
bash scripts/deps.sh qemu-user googletest
sysroot=$(JOBS=$jobs bash scripts/ppc-deps.sh)

# The ppc preset (toolchain, no tools); BUILD_DIR and BUILD_TYPE may differ.
cmake --preset ppc -B "$build_dir" -DCTEL_PPC_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE="$build_type"
cmake --build "$build_dir" -j"$jobs"
# ctest runs every test binary through qemu-ppc (CMAKE_CROSSCOMPILING_EMULATOR).
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure --timeout "$test_timeout"

# The device install is libctel alone: the device's own platform libraries
# must not be shadowed by the stand-ins.
install_dir=$build_dir/install-check
rm -rf "$install_dir"
cmake --install "$build_dir" --prefix "$install_dir" >/dev/null
stand_ins=$(find "$install_dir" -name 'lib*.so*' ! -name 'libctel.so*')
if [ -n "$stand_ins" ]; then
    echo "the device install carries stand-in libraries: $stand_ins" >&2
    exit 1
fi
