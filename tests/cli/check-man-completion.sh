#!/usr/bin/env bash
# The man pages render without a warning and say what they must (telmuxd-sim's,
# written by hand, every option and control command its --help lists); the
# bash completion offers every subcommand ctel --help lists, the options and
# subcommands of a family, and the values an option takes.
set -euo pipefail
ctel=$1 ctel_page=$2 sim_page=$3 completion=$4 sim=$5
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
grep -qF "share/doc/ctel/ctel-cli.md" <<<"$page" || fail "ctel(1) does not name the installed reference"
page=$(render "$sim_page")
for want in "telmuxd-sim - simulated telmux" "CONTROL COMMANDS" "SCENARIO FILES" "EXIT STATUS" \
            "at 2.0 ring 5550123 Carla" "ctel(1)"; do
    grep -qF -- "$want" <<<"$page" || fail "telmuxd-sim(1) lacks '$want'"
done
[ "$(grep -c '^SYNOPSIS' <<<"$page")" = 1 ] && ! grep -q 'usage:' <<<"$page" ||
    fail "telmuxd-sim(1) repeats its usage"
# Every option and control command of --help has its own entry in the page:
# a line that starts with it, indented as the page's entries are.
help=$("$sim" --help)
options=$(grep -oE '^  --[a-z-]+' <<<"$help" | tr -d ' ')
commands=$(awk '/^control commands/ { s = 1; next } s && /^  [a-z]/ { print $1 }' <<<"$help")
[ -n "$options" ] && [ -n "$commands" ] || fail "telmuxd-sim --help lists no options or commands"
for entry in $options $commands; do
    grep -qE -- "^       $entry( |\$)" <<<"$page" || fail "telmuxd-sim(1) has no entry for '$entry'"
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
# Values: a set is offered from the set, a number gets nothing, a file a path.
[ "$(offers hangup --call "" | tr '\n' ' ')" = "active first second " ] ||
    fail "'hangup --call' offers '$(offers hangup --call "")'"
[ "$(offers hangup --call f)" = first ] || fail "'hangup --call f' offers '$(offers hangup --call f)'"
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/entry.xml"
cd "$files"
for words in "alarm write" "alarm write 1 --text" "calllist entry 1" "--timeout"; do
    # shellcheck disable=SC2086
    [ -z "$(offers $words "")" ] || fail "'$words' offers '$(offers $words "")', not nothing"
done
[ "$(offers phonebook put "")" = entry.xml ] || fail "'phonebook put' offers '$(offers phonebook put "")'"
[ "$(offers --capture "")" = entry.xml ] || fail "'--capture' offers '$(offers --capture "")'"
