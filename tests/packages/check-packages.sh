#!/usr/bin/env bash
# Checks the Debian packages that scripts/deb.sh built into DIR:
# - lintian finds no error, and no warning that a lintian-overrides file in
#   debian/ does not keep;
# - no program or library in them carries an RPATH or a RUNPATH;
# - every library of ours that a package's programs load, and every file of
#   ours a link points at, comes from that package or one it depends on;
# - unpacked into a scratch root (dpkg -x), ctel and a C program built
#   against the -dev package (pkg-config) talk to the packaged telmuxd-sim,
#   a C program builds through the CMake package and runs, the dissector is
#   in the folder Wireshark loads Lua plugins from, and the Python driver
#   imports from there, its pytest plugin loaded by its entry point.
# Usage: check-packages.sh DIR
set -euo pipefail
dir=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
unset LD_LIBRARY_PATH PYTHONPATH TELMUXD_SIM
fail() { echo "check-packages: $*" >&2; exit 1; }

changes=("$dir"/*.changes)
[ ${#changes[@]} -eq 1 ] && [ -f "${changes[0]}" ] || fail "no single .changes file in $dir"
lintian --fail-on error,warning "${changes[0]}" || fail "lintian reports errors or warnings (above)"

# The socket paths stay short, whatever DIR is.
work=$(mktemp -d)
sim=""
trap '[ -z "$sim" ] || kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
root=$work/root
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$ma

# Each package unpacked alone (for what it holds) and all into one root.
declare -A holder=()  # a file of ours -> its package
packages=()
for deb in "$dir"/*.deb; do
    package=$(dpkg-deb -f "$deb" Package)
    [[ $package == *-dbgsym ]] && continue
    packages+=("$package")
    mkdir -p "$work/pkg/$package" "$root"
    dpkg -x "$deb" "$work/pkg/$package"
    dpkg -x "$deb" "$root"
    while IFS= read -r file; do
        holder[${file#"$work/pkg/$package"}]=$package
    done < <(find "$work/pkg/$package" ! -type d)
done

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
for package in "${packages[@]}"; do
    base=$work/pkg/$package
    depends=" $package $(dpkg-deb -f "$dir/${package}_"*.deb Depends | sed -E 's/ \([^)]*\)//g; s/[,|]/ /g') "
    needs() {  # FILE-OF-OURS WHY
        local owner=${holder[$1]:-}
        [ -z "$owner" ] || [[ $depends == *" $owner "* ]] ||
            fail "$package: $2 $1 from $owner, which it does not depend on"
    }
    while IFS= read -r file; do
        path=${file#"$base"}
        if [ -L "$file" ]; then
            target=$(readlink "$file")
            [[ $target == /* ]] || target=$(dirname "$path")/$target
            needs "$(realpath -m "$target")" "$path points at"
        elif is_elf "$file"; then
            dynamic=$(readelf -d "$file")
            if grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then fail "$package: $path has a search path"; fi
            for soname in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic"); do
                needs "/usr/lib/$ma/$soname" "$path loads"
            done
        fi
    done < <(find "$base" ! -type d)
done

# From the scratch root: its libraries before the system's.
export LD_LIBRARY_PATH=$libdir
from_root() {
    local deps
    deps=$(ldd "$1")
    if grep -q "not found" <<<"$deps"; then fail "$1: $(grep 'not found' <<<"$deps")"; fi
    if grep -E 'lib(ctel|msgio|datastruct|pbstore)\.so' <<<"$deps" | grep -v -- "=> $root/"; then
        fail "$1 loads a library of ours from outside $root"
    fi
}
from_root "$root/usr/bin/telmuxd-sim"
from_root "$libdir/libctel.so.1"

# The simulator says on a pipe when it listens.
export TELMUX_ROOT=$work/t
mkfifo "$work/ready"
"$root/usr/bin/telmuxd-sim" --quiet --ready-fd 3 3>"$work/ready" &
sim=$!
read -r -t 30 ready <"$work/ready" || fail "the packaged telmuxd-sim did not start"
[ "$ready" = ready ] || fail "telmuxd-sim said '$ready' for ready"

out=$("$root/usr/bin/ctel" --json users) || fail "the packaged ctel users exited $?"
grep -q '"event":"UserList"' <<<"$out" || fail "the packaged ctel users printed: $out"

# libctel1 itself (ctel has the library linked in): an example built from
# the -dev package's headers, links and ctel.pc.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c99 -Wall -Werror -o "$work/users" "$src/examples/users.c" $(pkg-config --cflags --libs ctel)
from_root "$work/users"
out=$("$work/users") || fail "users.c built against the packages exited $?"
grep -q "registered as user 1" <<<"$out" || fail "users.c built against the packages printed: $out"

cmake -S "$src/tests/capi/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
      -DCAPI_SOURCE="$src/tests/capi/capi_test.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
from_root "$work/consumer/consumer"
TELMUX_ROOT=/nonexistent/ctel-no-daemon "$work/consumer/consumer" || fail "the CMake consumer failed"

if command -v tshark >/dev/null; then
    plugins=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
    [ -f "$root$plugins/ctel.lua" ] || fail "ctel.lua is not in Wireshark's global Lua plugin folder $plugins"
fi

# The driver from the root; the simulator it finds is the root's, on PATH.
cat >"$work/test_packaged.py" <<'PY'
import os


def test_the_packaged_driver_runs_the_packaged_simulator(telmux_sim):
    assert telmux_sim.binary == os.environ["ROOT"] + "/usr/bin/telmuxd-sim"
    assert telmux_sim.user_add("Packaged") == 4
PY
env PATH="$root/usr/bin:/usr/bin:/bin" PYTHONPATH="$root/usr/lib/python3/dist-packages" ROOT="$root" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
    'import os, telmux_sim; assert telmux_sim.__file__.startswith(os.environ["ROOT"] + "/"), telmux_sim.__file__' ||
    fail "telmux_sim does not import from $root"
env PATH="$root/usr/bin:/usr/bin:/bin" PYTHONPATH="$root/usr/lib/python3/dist-packages" ROOT="$root" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider "$work/test_packaged.py" \
    >"$work/pytest.out" || fail "the packaged Python driver: $(cat "$work/pytest.out")"
echo "check-packages: ${packages[*]}: lintian clean, run from a scratch root"
