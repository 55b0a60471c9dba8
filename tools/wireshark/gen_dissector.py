#!/usr/bin/env python3
"""Writes tools/wireshark/ctel.lua, the Wireshark dissector of telmux
captures, from the one list of messages (include/ctel_messages.def): the
message names by direction and type, and the layouts' fields with their
names, as message_list.py reads them.

    tools/wireshark/gen_dissector.py           rewrite ctel.lua
    tools/wireshark/gen_dissector.py --check   exit 1 when ctel.lua is stale
"""
import argparse
import pathlib
import sys

import message_list

HERE = pathlib.Path(__file__).resolve().parent
DEF = HERE.parent.parent / "include" / "ctel_messages.def"
OUT = HERE / "ctel.lua"
TEMPLATE = HERE / "ctel.lua.in"


def lua_fields(fields):
    """A layout's fields as a Lua table: {kind =, name =, width =, inside =, cases =}."""
    out = []
    for f in fields:
        parts = [f'kind = "{f.kind}"']
        if f.name:
            parts.append(f'name = "{f.name}"')
        if f.width:
            parts.append(f"width = {f.width}")
        if f.inside is not None:
            parts.append("inside = " + lua_fields(f.inside))
        if f.cases is not None:
            cases = ", ".join(f"{{lo = {c.lo}, hi = {c.hi}, fields = {lua_fields(c.fields)}}}"
                              for c in f.cases)
            parts.append(f"cases = {{{cases}}}")
        out.append("{" + ", ".join(parts) + "}")
    return "{" + ", ".join(out) + "}"


def render(messages):
    requests = "\n".join(f'    [{r.type}] = {{name = "{r.name}", fields = {lua_fields(r.fields)}}},'
                         for r in messages.requests)
    events = "\n".join(f'    [{e.type}] = {{name = "{e.name}", notice = {str(e.notice).lower()}, '
                       f'fields = {lua_fields(e.fields)}}},' for e in messages.events)
    return TEMPLATE.read_text().replace("@REQUESTS@", requests).replace("@EVENTS@", events)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="only check that ctel.lua is current")
    args = ap.parse_args()
    try:
        lua = render(message_list.read(DEF))
    except message_list.ListError as e:
        sys.exit(str(e))
    return message_list.update(OUT, lua, args.check, pathlib.Path(__file__).name)


if __name__ == "__main__":
    sys.exit(main())
