#!/usr/bin/env python3
"""The Wireshark dissector against a real capture: telmuxd-sim --capture
records one frame of every request type (sent by a client on connection 1)
and of every event type (injected into connection 2 before any request), one
more for each further group a byte of the layout selects, and
tshark's decoding of each (PDML) must name the message and show every field
of its layout with the value that was sent, and the source and destination
columns the application (by its connection) and telmux.

    dissector_test.py --sim telmuxd-sim --tshark tshark --lua ctel.lua --def ctel_messages.def
Exit status 0 passed, 1 failed, 77 skipped (no tshark).
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import message_list  # tools/wireshark, on PYTHONPATH

def variants(fields):
    """How many frames show every group a byte selects: the most cases of
    any such byte."""
    n = 1
    for f in fields:
        for group in [f.inside] + [c.fields for c in f.cases or []]:
            n = max(n, variants(group or []))
        n = max(n, len(f.cases or []))
    return n


class Builder:
    """A payload for a layout's fields, every field with a value of its own,
    and the (field name, shown value) pairs a correct dissector must show.
    A byte that selects a group takes the value of its case number choice
    (the last one when it has fewer)."""

    def __init__(self, choice=0):
        self.choice = choice
        self.n = 0
        self.payload = bytearray()
        self.expected = []

    def fields(self, fields):
        for f in fields:
            self.n += 1
            count, inside = 0, None
            if f.kind in ("u8", "n8"):
                if f.cases:
                    case = f.cases[min(self.choice, len(f.cases) - 1)]
                    v, count, inside = case.lo, 1, case.fields
                elif f.kind == "n8":
                    v, count, inside = 1, 1, f.inside
                else:
                    v = self.n % 200 + 2
                self.payload += bytes([v])
                self.show(f.name, str(v))
            elif f.kind in ("u16", "n16"):
                v = 1 if f.kind == "n16" else 1000 + self.n
                if f.kind == "n16":
                    count, inside = 1, f.inside
                self.payload += v.to_bytes(2, "little")
                self.show(f.name, str(v))
            elif f.kind == "u32":
                v = 100000 + self.n
                self.payload += v.to_bytes(4, "little")
                self.show(f.name, str(v))
            elif f.kind in ("s8", "s16"):
                text = ("f%d\xe9" % self.n).encode("latin-1")
                self.payload += len(text).to_bytes(1 if f.kind == "s8" else 2, "little") + text
                self.show(f.name, ":".join("%02x" % b for b in text) if f.name == "data" else text.decode("latin-1"))
            elif f.kind == "t":
                text = ("t%d" % self.n).encode()[:f.width - 1]
                self.payload += text + bytes(f.width - len(text))
                self.show(f.name, text.decode())
            elif f.kind == "repeat":
                count, inside = f.width, f.inside
            for _ in range(count):
                self.fields(inside)

    def show(self, name, value):
        if name:
            self.expected.append((name, value))


def frame(t, cls, payload):
    return (len(payload) + 4).to_bytes(2, "little") + bytes([t, cls]) + bytes(payload)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--tshark", default="tshark")
    ap.add_argument("--lua", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    args = ap.parse_args()
    if not shutil.which(args.tshark):
        print("tshark is not installed (scripts/deps.sh installs it): skipped")
        return 77
    messages = message_list.read(args.deffile)
    events, requests = messages.events, messages.requests

    root = tempfile.mkdtemp(prefix="dissector-test-")
    capture = os.path.join(root, "every-message.pcapng")
    env = dict(os.environ, TELMUX_ROOT=root)
    sim = subprocess.Popen([args.sim, "--quiet", "--ready-fd", "1", "--capture", capture], env=env,
                           stdout=subprocess.PIPE)
    try:
        if sim.stdout.readline() != b"ready\n":
            print("the simulator did not start")
            return 1
        path = root + "/var/tmp/telmux"
        app, listener = socket.socket(socket.AF_UNIX), socket.socket(socket.AF_UNIX)
        app.connect(path)       # conn 1: sends the requests
        listener.connect(path)  # conn 2: gets the events
        ctl = socket.socket(socket.AF_UNIX)
        ctl.connect(path + ".ctl")
        ctlfile = ctl.makefile("rw")

        def control(line):
            ctlfile.write(line + "\n")
            ctlfile.flush()
            return ctlfile.readline().strip()

        while control("conns").count(":app=") < 2:
            pass  # both connections accepted
        wanted = []  # (connection, direction, message name, expected pairs)
        for e in events:
            for choice in range(variants(e.fields)):
                b = Builder(choice)
                b.fields(e.fields)
                answer = control("inject conn:2 " + frame(e.type, 0x80, b.payload).hex())
                if answer != "ok 1":
                    print(f"inject of type {e.type}: {answer}")
                    return 1
                wanted.append(("2", "1", e.name, [("telmux.ev.%s.%s" % (e.name, k), v) for k, v in b.expected]))
        for r in requests:
            for choice in range(variants(r.fields)):
                b = Builder(choice)
                b.fields(r.fields)
                app.sendall(frame(r.type, 0x00, b.payload))
                wanted.append(("1", "0", r.name, [("telmux.req.%s.%s" % (r.name, k), v) for k, v in b.expected]))
        # A last request whose echo comes back once every request before it
        # on the connection was read (and captured).
        marker = frame(21, 0x00, b"\xee")
        app.sendall(marker)
        app.settimeout(10)
        got = b""
        while not got.endswith(frame(21, 0x80, b"\xee")):
            chunk = app.recv(65536)
            if not chunk:
                print("the simulator closed the application connection")
                return 1
            got += chunk
        app.close()
        control("quit")
        sim.wait(timeout=10)
    finally:
        if sim.poll() is None:
            sim.kill()

    out = subprocess.run([args.tshark, "-r", capture, "-X", "lua_script:" + args.lua, "-T", "pdml"],
                         capture_output=True, check=True).stdout
    decoded = []  # (connection, direction, message, [(field, shown)])
    for packet in ET.fromstring(out).iter("packet"):
        proto = [p for p in packet.iter("proto") if p.get("name") == "telmux"]
        if not proto:
            continue
        fields = [(f.get("name"), f.get("show")) for f in proto[0].iter("field")]
        get = dict(fields)
        message = [v for k, v in fields if k == "telmux.message"]
        decoded.append((get.get("telmux.connection"), get.get("telmux.direction"), message,
                        [(k, v) for k, v in fields if k.startswith(("telmux.req.", "telmux.ev."))]))

    failures = 0
    # The source and destination columns: the application by its
    # connection, and telmux.
    columns = subprocess.run([args.tshark, "-r", capture, "-X", "lua_script:" + args.lua, "-T", "fields",
                              "-e", "telmux.connection", "-e", "telmux.direction", "-e", "_ws.col.Source",
                              "-e", "_ws.col.Destination"], capture_output=True, check=True).stdout
    for row in columns.decode().splitlines():
        conn, direction, source, destination = row.split("\t")
        ends = ["app conn " + conn, "telmux"]
        if [source, destination] != (ends if direction == "0" else ends[::-1]):
            failures += 1
            print(f"conn {conn} direction {direction}: columns {source!r} to {destination!r}")
    streams = {key: iter([d for d in decoded if (d[0], d[1]) == key]) for key in (("1", "0"), ("2", "1"))}
    for conn, direction, name, expected in wanted:
        got = next(streams[(conn, direction)], None)
        if got is None or got[2] != [name] or got[3] != expected:
            failures += 1
            print(f"conn {conn} {name}: expected {[name]} {expected}\n  decoded {got and (got[2], got[3])}")
    print(f"{len(wanted)} frames of {len(events)} event and {len(requests)} request types; {failures} wrong")
    shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
