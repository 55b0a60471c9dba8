#!/usr/bin/env python3
"""tools/wireshark/fields.md against what it relates: every name that
`ctel --json` prints for an event the dissector shows (the schema, which
the end-to-end tests hold every printed line to) has a row, every field of
every event layout has a row, and every row names a field the dissector
has and a JSON name the tool prints.

    field_map_test.py --fields fields.md --def ctel_messages.def --schema ctel-events.schema.json
"""
import argparse
import json
import sys

import field_map  # tools/wireshark, on PYTHONPATH: its schema reader
import message_list


def table(path):
    """(event, dissector field or None, [JSON names]) of each row."""
    rows = []
    for line in open(path, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 4 or not cells[1].startswith(("`", "—")):
            continue
        field = cells[1].strip("`") if cells[1] != "—" else None
        names = [n.strip().strip("`") for n in cells[2].split(",")] if cells[2].startswith("`") else []
        rows.append((cells[0], field, names))
    return rows


def layout_fields(fields):
    for f in fields:
        if f.name:
            yield f.name
        yield from layout_fields(f.inside or [])
        for c in f.cases or []:
            yield from layout_fields(c.fields)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fields", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    ap.add_argument("--schema", required=True)
    args = ap.parse_args()
    messages = message_list.read(args.deffile)
    schema = json.load(open(args.schema, encoding="utf-8"))
    printed = {b["if"]["properties"]["event"]["const"]: set(field_map.Level(b["then"], schema["$defs"]).paths())
               for b in schema["allOf"]}
    shown = {}  # event: its dissector fields
    for e in messages.events:
        shown.setdefault(e.name, set()).update(f"telmux.ev.{e.name}.{n}" for n in layout_fields(e.fields))
    rows = table(args.fields)

    problems = []
    for event, fields in shown.items():
        if event not in printed:
            problems.append(f"{event}: the schema has no such event")
            continue
        mine = [r for r in rows if r[0] == event]
        for path in sorted(printed[event] - {n for r in mine for n in r[2]}):
            problems.append(f"{event}: `ctel --json` prints {path}, which has no row")
        for field in sorted(fields - {r[1] for r in mine}):
            problems.append(f"{event}: the dissector's {field} has no row")
    for event, field, names in rows:
        if field is not None and field not in shown.get(event, ()):
            problems.append(f"{event}: the row's {field} is no field of the dissector")
        for name in names:
            if name not in printed.get(event, ()):
                problems.append(f"{event}: the row's {name} is not printed by the tool")
    for p in problems:
        print(p)
    print(f"{len(rows)} rows; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
