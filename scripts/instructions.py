#!/usr/bin/env python3
"""Instructions per event or round trip, split by who runs them.

Usage: instructions.py CALLGRIND_OUT...

Reads the profiles the end-to-end benchmarks write under callgrind with
bench::StartCounting / StopCounting (one file per named profile; files
without one, such as the peer's, are skipped) and prints one JSON object:
for each profile name, the instructions of each part of the program:

  transport    the platform's stand-ins (libmsgio, libdatastruct)
  library      libctel
  application  the benchmark program itself (its loop and handlers)

An instruction of a shared object that is none of these (the C library's
system-call wrappers, malloc, memcpy, the dynamic loader) counts for the
part that called it: malloc called by the library is the library's.
"""
import json
import os
import re
import sys

PARTS = (('libmsgio.', 'transport'), ('libdatastruct.', 'transport'), ('libctel.', 'library'))


def part_of(obj, program):
    base = os.path.basename(obj or '')
    for prefix, part in PARTS:
        if base.startswith(prefix):
            return part
    if obj and os.path.basename(program) == base:
        return 'application'
    return None  # a system library: counted for its caller


def split(path):
    """(profile name, {part: instructions}), or None for a file without a name."""
    name, program, summary = None, '', 0
    objects = {}
    parts = {}
    ob = cob = None
    in_call = started = False
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('desc: Trigger: Client Request: '):
                name = line.split(': ', 3)[3]
                continue
            if line.startswith('totals: '):
                summary = int(line.split()[1])
                continue
            if line.startswith('cmd: '):
                program = line[5:].split()[0]
                continue
            m = re.match(r'^(c?ob)=\((\d+)\)(?: (.*))?$', line)
            if m:
                kind, key, obj = m.groups()
                if obj:
                    objects[key] = obj
                if kind == 'ob':
                    ob, cob = objects.get(key), None
                else:
                    cob = objects.get(key)
                continue
            if line.startswith('fn='):
                cob = None
                continue
            if line.startswith('calls='):
                # The next cost line is the call's, callee included. A call
                # counted 0 times was made before the profile began and is
                # still running (main, and what called it): its callee's
                # instructions are the profile's own, counted where they ran.
                in_call = True
                started = not line.startswith('calls=0 ')
                continue
            m = re.match(r'^(?:0x[0-9a-f]+|[+-]\d+|\*|\d+)\s+(\d+)', line)
            if not m:
                continue
            cost = int(m.group(1))
            caller = part_of(ob, program)
            if in_call:
                callee = part_of(cob or ob, program)
                in_call, cob = False, None
                if started and caller is not None and callee is None:
                    parts[caller] = parts.get(caller, 0) + cost
            elif caller is not None:
                parts[caller] = parts.get(caller, 0) + cost
    # The split must account for the profile's instructions: a few may be
    # lost where callgrind's call costs and its totals disagree by a hair.
    if name and abs(sum(parts.values()) - summary) > summary / 1000:
        sys.exit(f'{path}: {sum(parts.values())} instructions split, {summary} in the profile')
    return (name, parts) if name else None


def main():
    result = {}
    for path in sys.argv[1:]:
        found = split(path)
        if found:
            result[found[0]] = found[1]
    json.dump(result, sys.stdout, indent=2, sort_keys=True)
    print()


if __name__ == '__main__':
    main()
