#!/usr/bin/env python3
"""The per-frame path of one receive benchmark, counted and modelled.

Usage: hot-path.py CALLGRIND_OUT LABEL SINK

Reads a callgrind profile made with --dump-instr=yes over one benchmark
(scripts/hot-path.sh makes them). SINK is part of the name of the function
every frame ends in (the benchmark's handler); its entry count is the
number of frames. The instructions that run at least once per frame are
the path a frame takes, each counted as often as it runs per frame (the
body of a loop over the texts of a frame, malloc called for each text);
instructions that only some frames take are left out. They are printed per
function.

When every instruction of the path runs exactly once per frame, the path
is also written in address order as an llvm-mca input (calls and returns
as the stack store and load they cost, jumps to one label) and llvm-mca's
estimate of its cycles per frame is printed: a model of the same path on
an idle core, without cache misses or mispredictions, not a measurement.
Paths with loops are not modelled: laid out straight, their repeated
bodies would be read as one long chain.
"""
import re
import subprocess
import sys


def parse(path):
    """(object, function) -> {address within the object: executions}."""
    obs, fns = {}, {}
    ob = fn = None
    addr = 0
    skip_call_cost = False
    counts = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            m = re.match(r'^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$', line)
            if m:
                kind, key, name = m.groups()
                names = obs if kind.endswith('ob') else fns
                if name:
                    names[key] = name
                if kind == 'ob':
                    ob = obs.get(key)
                elif kind == 'fn':
                    fn = fns.get(key)
                continue
            if line.startswith('calls='):
                skip_call_cost = True  # the next cost line is the callee's, inclusive
                continue
            m = re.match(r'^(0x[0-9a-f]+|[+-]\d+|\*)\s+\S+\s+(\d+)', line)
            if not m:
                continue
            pos = m.group(1)
            if pos.startswith('0x'):
                addr = int(pos, 16)
            elif pos[0] == '+':
                addr += int(pos[1:])
            elif pos[0] == '-':
                addr -= int(pos[1:])
            if skip_call_cost:
                skip_call_cost = False
                continue
            per_fn = counts.setdefault((ob, fn), {})
            per_fn[addr] = per_fn.get(addr, 0) + int(m.group(2))
    return counts


def disassemble(obj):
    """Address within the object -> instruction text."""
    out = subprocess.run(['objdump', '-d', '--no-show-raw-insn', obj],
                         capture_output=True, text=True, check=True).stdout
    code = {}
    for line in out.split('\n'):
        m = re.match(r'\s*([0-9a-f]+):\s+(.*)', line)
        if m:
            code[int(m.group(1), 16)] = re.sub(r'\s+', ' ', m.group(2).split('#')[0]).strip()
    return code


def as_mca(text):
    text = re.sub(r'\s*<.*>', '', text)
    if text.startswith('call'):
        return 'push %r11'  # the return address stored
    if text.startswith('ret'):
        return 'pop %r11'  # and loaded again
    if re.match(r'j\w+ ', text):
        return text.split()[0] + ' .Lend'
    if 'nop' in text:
        return None
    return text


def is_memory(text):
    return ('(' in text and not text.startswith('lea')) or text.startswith(('push', 'pop'))


def main():
    path, label, sink = sys.argv[1:4]
    counts = parse(path)
    entries = [v[min(v)] for (_, f), v in counts.items() if f and sink in f and v]
    if not entries:
        sys.exit(f'no function named like {sink} in {path}')
    frames = max(entries)

    block, rows, images = [], [], {}
    straight = True
    for (obj, fn), executions in counts.items():
        times = {a: round(n / frames) for a, n in executions.items() if n >= 0.95 * frames}
        if not obj or not fn or not times:
            continue
        if obj not in images:
            images[obj] = disassemble(obj)  # callgrind's addresses are objdump's
        lines = []
        for a in sorted(times):
            text = as_mca(images[obj].get(a, 'nop'))
            if text:
                lines += [text] * times[a]
        straight = straight and all(t == 1 for t in times.values())
        rows.append((fn, sum(times.values()), sum(1 for t in lines if is_memory(t))))
        block += lines

    print(f'{label}: instructions per frame (memory operations)')
    for fn, n, memory in sorted(rows, key=lambda r: -r[1]):
        print(f'  {n:5d} ({memory:4d})  {fn[:70]}')
    print(f'  {sum(r[1] for r in rows):5d} ({sum(r[2] for r in rows):4d})  in all')
    if not straight:
        print('  (the path loops: not modelled)')
        return
    source = '\n'.join(block) + '\n.Lend:\n'
    mca = subprocess.run(['llvm-mca', '-mcpu=znver3', '-iterations=300'], input=source,
                         capture_output=True, text=True)
    cycles = re.search(r'Total Cycles:\s+(\d+)', mca.stdout)
    bound = re.search(r'Block RThroughput:\s+([\d.]+)', mca.stdout)
    if cycles:
        print(f'  model (llvm-mca, znver3): {int(cycles.group(1)) / 300:.1f} cycles per frame, '
              f'throughput bound {bound.group(1) if bound else "?"}')


if __name__ == '__main__':
    main()
