#!/usr/bin/env bash
# The run command: installs what is missing, builds the simulator and the
# ctel tool, starts telmuxd-sim in a temporary TELMUX_ROOT, runs a short
# scenario with ctel and shows its output, then stops the simulator.
# The build is the preset run; CTEL_RUN_BUILD names another directory for it
# (default build-run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build=${CTEL_RUN_BUILD:-build-run}
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
echo "== building in $build"
cmake --preset run -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target telmuxd-sim ctel_cli >/dev/null

sim=$build/tools/telmuxd-sim/telmuxd-sim
ctel=$build/tools/ctel/ctel
root=$(mktemp -d)
export TELMUX_ROOT=$root

"$sim" --quiet &
simpid=$!
trap 'kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -rf "$root"' EXIT

# The simulator serves once a request is answered.
for _ in $(seq 100); do
  "$ctel" --timeout 200 users >/dev/null 2>&1 && break
  sleep 0.05
done

step() {
  echo
  echo "\$ ctel $*"
  "$ctel" "$@"
}

echo "== telmuxd-sim running at $root/var/tmp/telmux"
step register --user 1 --endpoint 1
step users
step users create Zoe
step dial 5550123
step calllist entry 0 0
step alarm
cat >"$root/entry.xml" <<'EOF'
<entry category="Familie"><name>Müller</name><number type="home">5550100</number></entry>
EOF
step phonebook put "$root/entry.xml"
step phonebook get 0
step --json users
echo
echo "== done; stopping the simulator"
