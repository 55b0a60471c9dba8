#!/usr/bin/env bash
# Cross-builds the phone book's libraries, Mini-XML and SQLite, for the
# device (powerpc-linux-gnu) from Debian's source packages, at the versions
# installed on this machine, into a target root outside the work tree:
#
#   ${XDG_CACHE_HOME:-~/.cache}/ctel/ppc-mxml-<version>-sqlite3-<version>-<recipe>/usr/{include,lib}
#
# Prints that directory, the sysroot of the cross build
# (cmake/toolchain-powerpc.cmake), and points ctel/ppc-sysroot at it. A
# root that is already there is used as it is; a change of either version
# or of this script makes a new one. The source packages come through a
# private apt configuration with deb-src entries for the mirrors the
# machine's own apt sources name; /etc/apt is not touched.
#
# Installs what it needs that is missing: the cross compiler, dpkg-source,
# tclsh (SQLite's amalgamation) and the host's own compiler and make
# (SQLite's generators run on the host).
set -euo pipefail

log() { echo "ppc-deps: $*" >&2; }
bash "$(dirname "$0")/deps.sh" g++-powerpc-linux-gnu dpkg-dev tcl xz-utils >&2

cache=${XDG_CACHE_HOME:-$HOME/.cache}/ctel
jobs=${JOBS:-$(nproc)}

version_of() {  # source package and version of an installed binary package
  dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null || true
}
read -r mxml_src mxml_ver <<<"$(version_of libmxml-dev)"
read -r sqlite_src sqlite_ver <<<"$(version_of libsqlite3-dev)"
if [ -z "${mxml_ver:-}" ] || [ -z "${sqlite_ver:-}" ]; then
  log "libmxml-dev and libsqlite3-dev must be installed: their versions are the ones built"
  exit 1
fi
recipe=$(sha256sum "$0" | cut -c1-8)
name=$(printf 'ppc-%s-%s-%s-%s-%s' "$mxml_src" "$mxml_ver" "$sqlite_src" "$sqlite_ver" "$recipe" |
       tr -c 'A-Za-z0-9._\n-' '_')
root=$cache/$name

mkdir -p "$cache"
exec 9>"$cache/.ppc-deps.lock"
flock 9
if [ -f "$root/.complete" ]; then
  ln -sfn "$name" "$cache/ppc-sysroot"
  echo "$root"
  exit 0
fi

log "building $mxml_src $mxml_ver and $sqlite_src $sqlite_ver for powerpc-linux-gnu into $root"
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/root
# The builds' own output is shown only when one fails.
quiet() { "$@" >>"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; return 1; }; }

# --- the source packages, through apt with a configuration of our own
aptdir=$cache/apt
mkdir -p "$aptdir/lists/partial" "$aptdir/archives/partial" "$aptdir/sources.list.d"
shopt -s nullglob
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
done >"$aptdir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  # deb822 stanzas: every enabled one with binary packages, for sources.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$f"
done >"$aptdir/sources.list.d/host.sources"
shopt -u nullglob
cat >"$aptdir/apt.conf" <<EOF
Dir::Etc::SourceList "$aptdir/sources.list";
Dir::Etc::SourceParts "$aptdir/sources.list.d";
Dir::State::Lists "$aptdir/lists";
Dir::Cache "$aptdir";
Dir::Cache::Archives "$aptdir/archives";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG=$aptdir/apt.conf
# A mirror without sources only warns; the versions below must be found.
apt-get update -qq >&2 || log "apt-get update reported errors; trying the indices it got"
mkdir -p "$work/src"
(cd "$work/src" &&
 apt-get source -qq --download-only "$mxml_src=$mxml_ver" "$sqlite_src=$sqlite_ver" >&2) || {
  log "cannot fetch the source packages $mxml_src=$mxml_ver $sqlite_src=$sqlite_ver"
  exit 1
}
unset APT_CONFIG
for dsc in "$work"/src/*.dsc; do
  # The indices apt verified carry the files' checksums; Debian's patches are applied.
  (cd "$work/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done
mxml_dir=$(find "$work/src" -maxdepth 1 -type d -name 'mxml-*' | head -1)
sqlite_dir=$(find "$work/src" -maxdepth 1 -type d -name 'sqlite3-*' | head -1)

cc=powerpc-linux-gnu-gcc
cflags="-O2 -g -fPIC"
mkdir -p "$stage/usr/include" "$stage/usr/lib/pkgconfig"

# --- Mini-XML: its own configure and makefile, the shared library only
(
  cd "$mxml_dir"
  quiet ./configure --host=powerpc-linux-gnu --prefix=/usr --libdir=/usr/lib CFLAGS="$cflags"
  quiet make -j"$jobs" libmxml.so.1.6
  cp -P libmxml.so* "$stage/usr/lib/"
  cp mxml.h "$stage/usr/include/"
  cp mxml.pc "$stage/usr/lib/pkgconfig/"
)

# --- SQLite: the amalgamation made on the host (it needs host-built
# generators), then that one file compiled for the target.
sqlite_version=$(cat "$sqlite_dir/VERSION")
(
  mkdir -p "$work/sqlite-gen"
  cd "$work/sqlite-gen"
  quiet "$sqlite_dir/configure" --disable-tcl --disable-readline --disable-editline
  quiet make -j"$jobs" sqlite3.c
  # The compile-time options of Debian's package that change behaviour;
  # extensions the store does not use are left out. The HAVE_* are what
  # configure finds in glibc (without HAVE_USLEEP a busy wait sleeps in
  # whole seconds).
  $cc $cflags -c sqlite3.c -o sqlite3.o \
    -DHAVE_USLEEP=1 -DHAVE_NANOSLEEP=1 -DHAVE_FDATASYNC=1 -DHAVE_LOCALTIME_R=1 \
    -DHAVE_GMTIME_R=1 -DHAVE_STRCHRNUL=1 -DHAVE_POSIX_FALLOCATE=1 -DHAVE_ISNAN=1 \
    -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE -DSQLITE_OMIT_LOOKASIDE=1 \
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS \
    -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_OMIT_LOAD_EXTENSION
  $cc -shared -Wl,-soname,libsqlite3.so.0 -o "$stage/usr/lib/libsqlite3.so.0" sqlite3.o -lm
  ln -s libsqlite3.so.0 "$stage/usr/lib/libsqlite3.so"
  cp sqlite3.h sqlite3ext.h "$stage/usr/include/"
)
cat >"$stage/usr/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=/usr
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $sqlite_version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF

# The target's loader and C++ runtime, for qemu-ppc -L: the loader looks
# for libraries under /lib and /usr/lib of this root.
ln -s /usr/powerpc-linux-gnu/lib "$stage/lib"
printf '%s %s\n%s %s\n' "$mxml_src" "$mxml_ver" "$sqlite_src" "$sqlite_ver" >"$stage/.complete"

rm -rf "$root"
mv "$stage" "$root"
ln -sfn "$name" "$cache/ppc-sysroot"
log "done"
echo "$root"
