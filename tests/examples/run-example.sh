#!/usr/bin/env bash
# Runs one example program against the simulator in a fresh TELMUX_ROOT and
# checks its exit status and output.
#   run-example.sh SIM PROGRAM [--ring | --restart] [--expect TEXT]... [-- ARGS...]
# --ring: once the program prints "waiting for calls", the simulator rings
# its application's line with a call from 5550142 "Carla".
# --restart: once the program prints "waiting for a restart", the simulator
# restarts as a daemon does (`restart`: every connection and the listening
# socket close, and it listens again at once).
# --expect: a line of the output must contain TEXT.
set -euo pipefail
sim=$1 program=$2
shift 2
ring=0 restart=0 expects=()
while [ $# -gt 0 ]; do
  case $1 in
    --ring) ring=1; shift ;;
    --restart) restart=1; shift ;;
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
start_sim() {
  rm -f "$work/ready"
  mkfifo "$work/ready"
  "$sim" --quiet --ready-fd 3 3>"$work/ready" &
  sim_pid=$!
  read -r -t 10 line <"$work/ready" || true
  if [ "${line:-}" != ready ]; then
    echo "run-example.sh: the simulator did not start" >&2
    exit 1
  fi
}
start_sim

out=$work/out
status=0
if [ "$ring" = 1 ] || [ "$restart" = 1 ]; then
  timeout 30 "$program" "$@" >"$out" 2>&1 &
  program_pid=$!
  # The program is ready once it says so.
  cue="waiting for calls"
  [ "$restart" = 1 ] && cue="waiting for a restart"
  for _ in $(seq 200); do
    grep -q "$cue" "$out" && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$ring" = 1 ]; then
    "$sim" ctl ring 5550142 Carla >/dev/null
  else
    "$sim" ctl restart >/dev/null
  fi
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
