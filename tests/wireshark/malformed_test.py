#!/usr/bin/env python3
"""The Wireshark dissector on bytes no daemon sends: a capture written here
holds every request and event type (each group a byte selects too) cut
short at every byte of its payload, both as a frame whose length says so
and as one whose length claims the bytes that are missing; every s8/s16
block of it empty and with a length past the frame's end; every fixed text
filled to its width without a NUL; unknown types, classes and directions;
packets too short for the capture header or for a frame header.

tshark must decode it without a "Lua Error", every field must lie inside
the frame it belongs to, a frame whose layout is cut short must be flagged
malformed, a full fixed text must show exactly its width and an empty block
must show as empty.

    malformed_test.py --tshark tshark --lua ctel.lua --def ctel_messages.def
Exit status 0 passed, 1 failed, 77 skipped (no tshark).
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import message_list  # tools/wireshark, on PYTHONPATH
from dissector_test import Builder, frame, variants


def block(kind, body):
    body += bytes(-len(body) % 4)
    return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)


def pcapng(packets):
    """A capture as tools/capture writes it: one USER0 interface, each
    packet an enhanced packet block."""
    out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    out += block(1, struct.pack("<HHI", 147, 0, 0))
    for n, data in enumerate(packets):
        out += block(6, struct.pack("<IIIII", 0, 0, n, len(data), len(data)) + data)
    return out


def header(direction, conn=3):
    return bytes([1, direction, 0, 0]) + conn.to_bytes(4, "little")


class Marking(Builder):
    """A Builder that notes where each s8/s16 length and each fixed text
    starts in the payload, to damage them one at a time."""

    def __init__(self, choice):
        super().__init__(choice)
        self.blocks, self.texts = [], []  # (offset, width, name) each

    def fields(self, fields):
        for f in fields:
            if f.kind in ("s8", "s16"):
                self.blocks.append((len(self.payload), 1 if f.kind == "s8" else 2, f.name))
            elif f.kind == "t":
                self.texts.append((len(self.payload), f.width, f.name))
            super().fields([f])


def cases(messages):
    """(packet, what it is, checks) for every malformed case; a check is
    ("short",) for a frame the dissector must flag as cut short, ("raw",)
    for bytes it must flag as no whole frame, ("text", field, shown) for a
    text it must show so."""
    out = []

    def add(packet, what, *checks):
        out.append((packet, what, list(checks)))

    for direction, cls, prefix, kinds in ((1, 0x80, "ev", messages.events),
                                          (0, 0x00, "req", messages.requests)):
        for m in kinds:
            for choice in range(variants(m.fields)):
                b = Marking(choice)
                b.fields(m.fields)
                payload = bytes(b.payload)
                whole = frame(m.type, cls, payload)
                name = f"{prefix} {m.name} (case {choice})"
                field = lambda f: f"telmux.{prefix}.{m.name}.{f}"
                for cut in range(len(payload)):
                    # A frame whose layout is cut short, and the same bytes
                    # under a length that claims the whole payload.
                    add(header(direction) + frame(m.type, cls, payload[:cut]), f"{name} cut at {cut}",
                        ("short",))
                    add(header(direction) + whole[:4 + cut], f"{name} claimed, cut at {cut}", ("raw",))
                for at, width, f in b.blocks:
                    # An empty block shows as empty; one past the end is
                    # flagged.
                    for length in (0, 0xFFFF if width == 2 else 0xFF):
                        damaged = bytearray(payload)
                        damaged[at:at + width] = length.to_bytes(width, "little")
                        if length == 0:  # the block's bytes go
                            old = int.from_bytes(payload[at:at + width], "little")
                            del damaged[at + width:at + width + old]
                        add(header(direction) + frame(m.type, cls, damaged), f"{name} {f} of {length}",
                            ("text", field(f), "") if length == 0 else ("short",))
                for at, width, f in b.texts:
                    damaged = bytearray(payload)
                    full = bytes(0x41 + i % 26 for i in range(width))
                    damaged[at:at + width] = full
                    add(header(direction) + frame(m.type, cls, damaged), f"{name} full {f}",
                        ("text", field(f), full.decode()))
                # Two frames in one packet, the second cut short: the first
                # stays whole.
                add(header(direction) + whole + whole[:-1], f"{name} and a cut copy", ("raw",))
    for t in (2, 200, 255):
        for cls in (0x00, 0x42, 0x80, 0x81, 0xFF):
            for direction in (0, 1, 7):
                add(header(direction) + frame(t, cls, b"\x01\x02\x03"),
                    f"type {t} class {cls:#x} direction {direction}")
    for raw in (b"", b"\x01", header(0)[:7]):
        add(raw, f"no capture header: {raw.hex()}")
    for raw in (b"\x04", b"\x03\x00\x00\x00", b"\xff\xff\x14\x80", b"\x00\x00\x14\x80\x01"):
        add(header(1) + raw, f"no frame: {raw.hex()}", ("raw",))
    return out


EXPERTS = ("telmux.short", "telmux.raw.expert")  # the flags, which have no place


def check_fields(node, lo, hi, problems, what):
    """Every field under node inside [lo, hi)."""
    for f in node.iter("field"):
        pos, size = f.get("pos"), f.get("size")
        name = f.get("name", "")
        if pos is None or size is None or name in EXPERTS or name.startswith("_ws."):
            continue
        pos, size = int(pos), int(size)
        if pos < lo or pos + size > hi:
            problems.append(f"{what}: {f.get('name')} at {pos}+{size} outside {lo}-{hi}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tshark", default="tshark")
    ap.add_argument("--lua", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    args = ap.parse_args()
    if not shutil.which(args.tshark):
        print("tshark is not installed (scripts/deps.sh installs it): skipped")
        return 77
    all_cases = cases(message_list.read(args.deffile))
    root = tempfile.mkdtemp(prefix="dissector-malformed-")
    try:
        capture = os.path.join(root, "malformed.pcapng")
        with open(capture, "wb") as f:
            f.write(pcapng([packet for packet, _, _ in all_cases]))
        run = subprocess.run([args.tshark, "-r", capture, "-X", "lua_script:" + args.lua, "-T", "pdml"],
                             capture_output=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    problems = []
    text = run.stdout.decode("utf-8", "replace") + run.stderr.decode("utf-8", "replace")
    if run.returncode != 0:
        problems.append(f"tshark exited {run.returncode}: {run.stderr.decode(errors='replace')[:500]}")
    if "Lua Error" in text:
        line = next(line for line in text.splitlines() if "Lua Error" in line)
        problems.append(f"{text.count('Lua Error')} Lua errors, e.g. {line.strip()}")
    packets = list(ET.fromstring(run.stdout).iter("packet")) if run.returncode == 0 else []
    if run.returncode == 0 and len(packets) != len(all_cases):
        problems.append(f"{len(packets)} packets decoded of {len(all_cases)}")
    for packet, (data, what, checks) in zip(packets, all_cases):
        proto = next((p for p in packet.iter("proto") if p.get("name") == "telmux"), None)
        if proto is None:
            if len(data) >= 8:
                problems.append(f"{what}: not decoded")
            continue
        # Every item inside the packet, and each frame's and each entry's
        # items inside that frame or entry.
        check_fields(proto, 0, len(data), problems, what)
        for item in list(proto.iter("proto"))[1:]:
            lo = int(item.get("pos"))
            check_fields(item, lo, lo + int(item.get("size")), problems, what)
        shown = {}
        for f in proto.iter("field"):
            shown.setdefault(f.get("name"), []).append(f.get("show"))
        for check in checks:
            if check[0] == "short" and "telmux.short" not in shown:
                problems.append(f"{what}: not flagged as cut short")
            if check[0] == "raw" and "telmux.raw.expert" not in shown:
                problems.append(f"{what}: not flagged as no whole frame")
            if check[0] == "text" and check[2] not in shown.get(check[1], []):
                problems.append(f"{what}: {check[1]} shows {shown.get(check[1])!r}, not {check[2]!r}")
    for p in problems[:40]:
        print(p)
    print(f"{len(all_cases)} malformed packets; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
