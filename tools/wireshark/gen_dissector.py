#!/usr/bin/env python3
"""Writes tools/wireshark/ctel.lua, the Wireshark dissector of telmux
captures, from the one list of messages (include/ctel_messages.def): the
message names by direction and type, and the layouts with their field names.

    tools/wireshark/gen_dissector.py           rewrite ctel.lua
    tools/wireshark/gen_dissector.py --check   exit 1 when ctel.lua is stale
"""
import argparse
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
DEF = HERE.parent.parent / "include" / "ctel_messages.def"
OUT = HERE / "ctel.lua"

SLOT = re.compile(r"^CTEL_SLOT\((\d+), (\w+), (\w+), (\w+), \(.*\)\)$")
EVENT = re.compile(r'^CTEL_EVENT\((\d+), ([01]), (\d+), (\w+), (\w+), "(.*)"\)$')
REQUEST = re.compile(r'^CTEL_REQUEST\((\d+), (\w+), "(.*)"\)$')
# Which event answers which request: nothing the wire shows.
PAIRING = re.compile(r"^CTEL_(ANSWER|PART|UNASKED)\(")
WORD = re.compile(r"^(?:\]|(?:u8|u16|u32|s8|s16|t\d+|n8|n16|\d+|u8\?\d+)(?::[A-Za-z0-9]+)?\[?)$")


def read_list(path):
    """The slots' event names, then (type, name, notice, layout) of events
    and (type, name, layout) of requests, as the list has them."""
    slot_names, events, requests = {}, [], []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.startswith("CTEL_") or PAIRING.match(line):
            continue
        for pattern in (SLOT, EVENT, REQUEST):
            m = pattern.match(line)
            if m:
                break
        else:
            sys.exit(f"{path}:{number}: an entry this generator cannot read: {line}")
        if pattern is SLOT:
            slot_names[m.group(2)] = m.group(3)
            continue
        layout = m.groups()[-1]
        for word in layout.split(" ") if layout else []:
            if not WORD.match(word):
                sys.exit(f"{path}:{number}: bad layout word '{word}'")
        if pattern is EVENT:
            events.append((int(m.group(1)), slot_names[m.group(4)], m.group(2) == "1", layout))
        else:
            requests.append((int(m.group(1)), m.group(2), layout))
    return events, requests


def lua_table(rows, with_notice):
    out = []
    for row in rows:
        if with_notice:
            t, name, notice, layout = row
            out.append(f'    [{t}] = {{name = "{name}", notice = {str(notice).lower()}, layout = "{layout}"}},')
        else:
            t, name, layout = row
            out.append(f'    [{t}] = {{name = "{name}", layout = "{layout}"}},')
    return "\n".join(out)


TEMPLATE = (HERE / "ctel.lua.in")


def render(events, requests):
    text = TEMPLATE.read_text()
    return (text.replace("@REQUESTS@", lua_table(requests, False))
                .replace("@EVENTS@", lua_table(events, True)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="only check that ctel.lua is current")
    args = ap.parse_args()
    lua = render(*read_list(DEF))
    if args.check:
        if not OUT.exists() or OUT.read_text() != lua:
            print(f"{OUT} is stale: run {pathlib.Path(__file__).name}", file=sys.stderr)
            return 1
        return 0
    OUT.write_text(lua)
    return 0


if __name__ == "__main__":
    sys.exit(main())
