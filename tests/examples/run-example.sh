#!/usr/bin/env bash
# Runs one example program against the simulator in a fresh TELMUX_ROOT and
# checks its exit status and output.
#   run-example.sh SIM PROGRAM [--ring] [--expect TEXT]... [-- ARGS...]
# --ring: once the program prints "waiting for calls", the simulator rings
# its application's line with a call from 5550142 "Carla".
# --expect: a line of the output must contain TEXT.
set -euo pipefail
sim=$1 program=$2
shift 2
ring=0 expects=()
while [ $# -gt 0 ]; do
  case $1 in
    --ring) ring=1; shift ;;
    --expect) expects+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "run-example.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
export TELMUX_ROOT=$work
sim_pid="" program_pid=""
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator says "ready" once it listens; end of file means it failed.
mkfifo "$work/ready"
"$sim" --quiet --ready-fd 3 3>"$work/ready" &
sim_pid=$!
read -r -t 10 line <"$work/ready" || true
if [ "${line:-}" != ready ]; then
  echo "run-example.sh: the simulator did not start" >&2
  exit 1
fi

out=$work/out
status=0
if [ "$ring" = 1 ]; then
  timeout 20 "$program" "$@" >"$out" 2>&1 &
  program_pid=$!
  # The program is registered once it says so.
  for _ in $(seq 200); do
    grep -q "waiting for calls" "$out" && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
  done
  "$sim" ctl ring 5550142 Carla >/dev/null
  wait "$program_pid" || status=$?
  program_pid=""
else
  timeout 20 "$program" "$@" >"$out" 2>&1 || status=$?
fi

cat "$out"
if [ "$status" -ne 0 ]; then
  echo "run-example.sh: $(basename "$program") exited with $status" >&2
  exit 1
fi
for text in "${expects[@]}"; do
  if ! grep -qF -- "$text" "$out"; then
    echo "run-example.sh: no line with '$text'" >&2
    exit 1
  fi
done
