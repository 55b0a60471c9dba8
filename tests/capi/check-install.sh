#!/usr/bin/env bash
# Installs the build into a temporary prefix and shows that the tree runs
# from there with no LD_LIBRARY_PATH: the installed ctel against the
# installed simulator, and a C program built against the prefix twice,
# through pkg-config and through find_package(ctel); the Python driver from
# the prefix and through pip. The work directory may be deeper than a socket
# path can be (the test gives it a long name on purpose): the roots with the
# sockets live in a short temporary directory.
set -euo pipefail
build=$1 src=$2 work=$3 python=${4:-/usr/bin/python3}
unset LD_LIBRARY_PATH
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
roots=$(mktemp -d)
trap 'rm -rf "$roots"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name ctel.pc | head -1)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
export TELMUX_ROOT=$roots/no-daemon

fail() { echo "check-install: $*" >&2; exit 1; }

# ctel.h includes the configuration header: installed, as the build made it.
cmp -s "$build/include/ctel_config.h" "$prefix/include/ctel_config.h" ||
    fail "$prefix/include/ctel_config.h is missing or differs from the build's"

# Every library of ours that a program loads comes from the prefix.
from_prefix() {
    local deps
    deps=$(ldd "$1")
    if grep -q "not found" <<<"$deps"; then fail "$1: $(grep 'not found' <<<"$deps")"; fi
    grep -E 'lib(ctel|msgio|datastruct|pbstore)\.so' <<<"$deps" | grep -v -- "$prefix/" &&
        fail "$1 loads a library from outside $prefix" || true
}

cc -std=c99 -Wall -Werror -o "$work/via-pkgconfig" "$src/capi_test.c" \
   $(pkg-config --cflags --libs ctel) -Wl,-rpath,"$(pkg-config --variable=libdir ctel)"
from_prefix "$work/via-pkgconfig"
"$work/via-pkgconfig"

# The C++ headers stand on their own in the prefix.
if [ -f "$prefix/include/ctel.hpp" ]; then
  echo '#include <ctel_session.hpp>' |
    c++ -std=c++20 -fsyntax-only -Wall -Werror -x c++ - $(pkg-config --cflags ctel) ||
    fail "ctel_session.hpp does not compile from $prefix"
fi

cmake -S "$src/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCAPI_SOURCE="$src/capi_test.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
from_prefix "$work/consumer/consumer"
"$work/consumer/consumer"

# With the API reference built, it is installed too.
if [ -f "$build/docs/html/index.html" ]; then
  test -f "$prefix/share/doc/ctel/html/index.html"
  test -f "$prefix/share/doc/ctel/html/group__handlers.html"
fi

# The tools, when the build has them.
if [ -x "$prefix/bin/ctel" ]; then
    from_prefix "$prefix/bin/ctel"
    [ -x "$prefix/bin/telmuxd-sim" ] || fail "telmuxd-sim is not installed"
    [ -f "$prefix/share/bash-completion/completions/ctel" ] || fail "the bash completion is not installed"
    if [ -f "$build/tools/ctel/ctel.1" ]; then
        for page in ctel telmuxd-sim; do
            [ -f "$prefix/share/man/man1/$page.1" ] || fail "$page(1) is not installed"
        done
        # What the pages point at is installed too.
        for doc in ctel-cli.md ctel-events.schema.json; do
            [ -f "$prefix/share/doc/ctel/$doc" ] || fail "share/doc/ctel/$doc is not installed"
        done
    fi
    export TELMUX_ROOT=$roots/root
    "$prefix/bin/telmuxd-sim" --quiet &
    sim=$!
    trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$roots"' EXIT
    # Ready once it accepts: until then ctel finds no daemon (exit 2).
    for _ in $(seq 100); do
        status=0
        out=$("$prefix/bin/ctel" --json users) || status=$?
        [ "$status" -ne 2 ] && break
        kill -0 "$sim" 2>/dev/null || fail "the installed telmuxd-sim did not start"
        sleep 0.05
    done
    [ "$status" -eq 0 ] || fail "installed ctel users exited $status"
    grep -q '"event":"UserList"' <<<"$out" || fail "installed ctel users printed: $out"
fi

# The Python driver imports from the prefix with the PYTHONPATH the README
# names and finds the simulator in the prefix's bin; pip installs it too
# (its own build backend, no network), and pytest then loads the plugin by
# its entry point, once even when it is named with -p as well.
if [ -x "$prefix/bin/telmuxd-sim" ]; then
    pysrc=$(cd "$(dirname "$0")/../../python" && pwd)
    cat >"$work/test_installed.py" <<'PY'
import os

def test_the_fixture_runs_the_simulator(telmux_sim):
    assert telmux_sim.binary == os.environ["EXPECTED_SIM"]
    assert telmux_sim.user_add("Installed") == 4
PY
    env -u TELMUXD_SIM PATH=/usr/bin:/bin PYTHONPATH="$prefix/lib/python3/dist-packages" \
        EXPECTED_SIM="$prefix/bin/telmuxd-sim" PYTHONDONTWRITEBYTECODE=1 \
        "$python" -m pytest -q -p no:cacheprovider -p telmux_sim.plugin "$work/test_installed.py" >"$work/pytest.out" ||
        fail "the installed Python package: $(cat "$work/pytest.out")"
    # pip builds in the source tree: a copy keeps it clean.
    cp -r "$pysrc" "$work/python-src"
    "$python" -m pip install -q --no-cache-dir --no-build-isolation --no-index --no-deps \
        --target "$work/pip" "$work/python-src" >"$work/pip.out" 2>&1 || fail "pip install: $(cat "$work/pip.out")"
    for load in entry-point option; do
        plugin=()
        [ "$load" = entry-point ] || plugin=(-p telmux_sim.plugin)
        PYTHONPATH="$work/pip" TELMUXD_SIM="$prefix/bin/telmuxd-sim" EXPECTED_SIM="$prefix/bin/telmuxd-sim" \
            PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider "${plugin[@]}" \
            "$work/test_installed.py" >"$work/pytest.out" ||
            fail "the pip-installed Python package (plugin by $load): $(cat "$work/pytest.out")"
    done
fi

# The examples build from the installed copy through their CMake project and
# through their pkg-config Makefile, and run against the installed simulator.
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
cmake -S "$examples" -B "$work/examples-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples-cmake" >/dev/null
# PKG_CONFIG_PATH on make's command line, as the guide says, and from the
# environment.
mkdir -p "$work/examples-make" "$work/examples-make-env"
env -u PKG_CONFIG_PATH make -s -C "$examples" PKG_CONFIG_PATH="$PKG_CONFIG_PATH" \
    OUT="$work/examples-make" CFLAGS="-O2 -Wall -Wextra -Werror" \
    CXXFLAGS="-O2 -Wall -Wextra -Werror" >/dev/null
make -s -C "$examples" OUT="$work/examples-make-env" CFLAGS="-O2 -Wall -Wextra -Werror" \
     CXXFLAGS="-O2 -Wall -Wextra -Werror" >/dev/null
if [ -x "$prefix/bin/telmuxd-sim" ]; then
    run=$(dirname "$0")/../examples/run-example.sh
    for program in "$work"/examples-cmake/users "$work"/examples-make/*; do
        from_prefix "$program"
        flags=()
        [ "$(basename "$program")" != answer_call ] || flags=(--ring)
        bash "$run" "$prefix/bin/telmuxd-sim" "$program" "${flags[@]}" >/dev/null ||
            fail "installed example $(basename "$program") failed"
    done
fi
