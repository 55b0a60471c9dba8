#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a C program against
# it twice: through pkg-config and through find_package(ctel).
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name ctel.pc | head -1)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
export TELMUX_ROOT=$work/no-daemon

cc -std=c99 -Wall -Werror -o "$work/via-pkgconfig" "$src/capi_test.c" $(pkg-config --cflags --libs ctel)
"$work/via-pkgconfig"

cmake -S "$src/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCAPI_SOURCE="$src/capi_test.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

# With the API reference built, it is installed too.
if [ -f "$build/docs/html/index.html" ]; then
  test -f "$prefix/share/doc/ctel/html/index.html"
  test -f "$prefix/share/doc/ctel/html/group__handlers.html"
fi
