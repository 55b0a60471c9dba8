#!/usr/bin/env python3
"""Checks every JSON line the end-to-end tests kept against the events'
JSON Schema: check_json_lines.py SCHEMA DIR. Fails on a line that does not
match, and when there are no lines at all."""
import json
import pathlib
import sys

import jsonschema


def main():
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    lines = failures = 0
    events = set()
    for path in sorted(pathlib.Path(sys.argv[2]).glob("*.jsonl")):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            lines += 1
            try:
                event = json.loads(line)
            except json.JSONDecodeError as e:
                print(f"{path.name}:{number}: not JSON ({e}): {line}")
                failures += 1
                continue
            events.add(event.get("event"))
            for error in validator.iter_errors(event):
                path_text = "/".join(str(p) for p in error.absolute_path)
                print(f"{path.name}:{number}: /{path_text}: {error.message}\n  {line}")
                failures += 1
    print(f"{lines} lines, {len(events)} kinds of event, {failures} not matching the schema")
    return 1 if failures or lines == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
