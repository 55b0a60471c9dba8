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

# Each step: what its output shows, then the command and its output.
step() {
  local about=$1
  shift
  echo
  echo "# $about"
  echo "\$ ctel $*"
  "$ctel" "$@"
}

echo "== telmuxd-sim running at $root/var/tmp/telmux"
step "Register: the user registered and the answer code (0: registered)" \
  register --user 1 --endpoint 1
step "UserList: count, the users of this application and user 0 that the library hands over;
#   announced, how many the daemon's list holds (all applications)" \
  users
step "UserCreate: the new user's id, code 0 (done) and the name; notice=false: the answer to us" \
  users create Zoe
step "Dial: byte0 the call id the simulator gave, byte1 the endpoint, code 0 (dialling), byte2 the
#   number source (0: a number); CallInfo: both calls (kind 1 dialling, 3 active; call_id 255: an
#   empty slot); CallProgress: 1 dialling, 2 alerting, 3 connected" \
  dial 5550123
step "ListEntry: list 0 (dialled), entry 0: the number, the name, the own number and the time" \
  calllist entry 0 0
step "AlarmClock: the three alarm clocks, each with its four settings, text and name" \
  alarm
cat >"$root/entry.xml" <<'EOF'
<entry category="Familie"><name>Müller</name><number type="home">5550100</number></entry>
EOF
step "BookWrite: the local phone book (no daemon involved) stored the entry under a new id" \
  phonebook put "$root/entry.xml"
step "BookEntry: the entry read back as XML" \
  phonebook get 0
step "The same user list as JSON Lines, one object per event" \
  --json users
echo
echo "== done; stopping the simulator"
