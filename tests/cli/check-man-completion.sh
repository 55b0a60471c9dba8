#!/usr/bin/env bash
# The man pages render without a warning and say what they must; the bash
# completion offers every subcommand ctel --help lists, and the options and
# subcommands of a family.
set -euo pipefail
ctel=$1 ctel_page=$2 sim_page=$3 completion=$4
fail() { echo "check-man-completion: $*" >&2; exit 1; }

render() {
    local out err
    err=$(mktemp)
    out=$(MANWIDTH=100 man --warnings -E UTF-8 -l -Tutf8 "$1" 2>"$err" | col -b)
    [ ! -s "$err" ] || fail "$1: $(cat "$err")"
    rm -f "$err"
    printf '%s\n' "$out"
}
page=$(render "$ctel_page")
for want in "ctel - command-line client" "EXIT STATUS" "bad usage" "--json" "TELMUX_ROOT" "calllist"; do
    grep -qF -- "$want" <<<"$page" || fail "ctel(1) lacks '$want'"
done
page=$(render "$sim_page")
for want in "telmuxd-sim - simulated telmux" "--control" "--version" "ctel(1)"; do
    grep -qF -- "$want" <<<"$page" || fail "telmuxd-sim(1) lacks '$want'"
done

# What the completion offers after the words given.
offers() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ctel
             printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$ctel" "$@"
}
listed=$("$ctel" --help | awk '/^Subcommands:/ { s = 1; next } s && /^  [^ ]/ { print $1 }' | tr -d ,)
[ -n "$listed" ] || fail "ctel --help lists no subcommands"
offered=$(offers "")
for sub in $listed; do
    grep -qx "$sub" <<<"$offered" || fail "completion does not offer '$sub' (offers: $offered)"
done
[ "$(offers ca)" = calllist ] || fail "'ca' completes to '$(offers ca)', not calllist"
[ "$(offers calllist in)" = info ] || fail "'calllist in' completes to '$(offers calllist in)'"
grep -qx -- --timeout <<<"$(offers --ti)" || fail "'--ti' does not complete to --timeout"
grep -qx -- --text <<<"$(offers alarm write --t)" || fail "'alarm write --t' does not offer --text"
