#!/usr/bin/env python3
"""The per-frame path of one receive benchmark, counted and modelled.

Usage: hot-path.py CALLGRIND_OUT LABEL SINK

SINK is part of the name of the function every frame ends in (the
benchmark's handler): its entry count is the number of frames.

Reads a callgrind profile made with --dump-instr=yes over one benchmark
(scripts/hot-path.sh makes them). The instructions executed once per frame
(at least 95% as often as the sink is entered) are the path a frame takes;
they are printed per function, then written in address order as an
llvm-mca input with calls and returns turned into the stack store and load
they cost, and jumps sent to one label. llvm-mca's estimate of cycles per
frame for that block is a model, not a measurement: the same path on an
idle core, without cache misses or mispredictions.
"""
import re
import subprocess
import sys


def parse(path):
    """Instruction address -> executions, per (object, function)."""
    obs, fns = {}, {}
    ob = fn = None
    addr = 0
    skip_call_cost = False
    counts = {}
    with open(path) as f:
        for line in f:
            m = re.match(r'^(c?ob)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
            if m:
                if m.group(3):
                    obs[m.group(2)] = m.group(3)
                if m.group(1) == 'ob':
                    ob = obs.get(m.group(2))
                continue
            m = re.match(r'^(c?fn)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
            if m:
                if m.group(3):
                    fns[m.group(2)] = m.group(3)
                if m.group(1) == 'fn':
                    fn = fns.get(m.group(2))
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
            key = (ob, fn)
            counts.setdefault(key, {})
            counts[key][addr] = counts[key].get(addr, 0) + int(m.group(2))
    return counts


def disassemble(obj):
    out = subprocess.run(['objdump', '-d', '-C', '--no-show-raw-insn', obj],
                         capture_output=True, text=True, check=True).stdout
    code, symbols = {}, {}
    for line in out.split('\n'):
        m = re.match(r'^([0-9a-f]+) <(.*)>:$', line)
        if m:
            symbols[m.group(2)] = int(m.group(1), 16)
            continue
        m = re.match(r'\s*([0-9a-f]+):\s+(.*)', line)
        if m:
            code[int(m.group(1), 16)] = re.sub(r'\s+', ' ', m.group(2).split('#')[0]).strip()
    return code, symbols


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


def main():
    path = sys.argv[1]
    label, sink = sys.argv[2], sys.argv[3]
    counts = parse(path)
    entries = [v[min(v)] for (o, f), v in counts.items() if f and sink in f and v]
    if not entries:
        sys.exit(f'no function named like {sink} in {path}')
    frames = max(entries)
    # Once per frame, not more: loops over the bytes of a block (filling
    # it, for one) run more often than that and are not the path.
    hot = {k: sorted(a for a, n in v.items() if 0.95 * frames <= n <= 1.05 * frames)
           for k, v in counts.items()}
    hot = {k: v for k, v in hot.items() if v and k[0] and k[1]}

    block, rows = [], []
    images = {}
    for (obj, fn), addrs in hot.items():
        if obj not in images:
            images[obj] = disassemble(obj)
        code, symbols = images[obj]
        if fn not in symbols:
            continue
        # The load base of the object: the offset that puts a function's
        # first hot instruction on its symbol and is page-aligned.
        bases = [min(a) - symbols[f] for (o, f), a in hot.items() if o == obj and f in symbols]
        aligned = [b for b in bases if b % 4096 == 0]
        base = aligned[0] if aligned else min(addrs) - symbols[fn]
        lines = [as_mca(code[a - base]) for a in addrs if a - base in code]
        lines = [t for t in lines if t]
        memory = sum(1 for t in lines if ('(' in t and not t.startswith('lea')) or t.startswith(('push', 'pop')))
        rows.append((fn, len(addrs), memory))
        block += lines

    print(f'{label}: instructions per frame')
    for fn, n, memory in sorted(rows, key=lambda r: -r[1]):
        print(f'  {n:4d}  ({memory:2d} memory)  {fn[:70]}')
    total = sum(r[1] for r in rows)
    print(f'  {total:4d}  ({sum(r[2] for r in rows):2d} memory)  in all')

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
