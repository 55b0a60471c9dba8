#!/usr/bin/env python3
"""Regenerates the fuzz seed corpora from the test frames.

fuzz/corpus/receive/: the daemon frames written as hex in tests/unit/*_test.cpp
(whole frames as "0c 00 08 80 ..." literals, and FrameHex(type, "payload"[, cls])
calls with a literal payload). Each seed is byte 0 = application id, then a
stream of frames: every frame alone (with the application ids the tests use),
and every test file's frames as one stream.

fuzz/corpus/phonebook/: the entry texts of the phone-book tests (string
literals that start with '<'), as stored Latin-1 (byte 0 = 0) and as
serialised UTF-8 (byte 0 = 1).

fuzz/corpus/request/: for each of the 42 request functions, a call with
plain arguments (short strings, small numbers) and one with null strings
and every number at its largest, and one input calling every function in
turn (request_fuzz.cpp describes the input).

fuzz/corpus/session/: for each kind of request of session_fuzz.cpp, the
request, its answer and a round of the loop; the same with the clock moved
past the timeout before the answer; and one input that makes every kind,
closes the connection and comes back (session_fuzz.cpp describes the input).

Seeds are named by the SHA-1 of their contents, as libFuzzer names its own;
the folders are emptied first, so the corpus is exactly what the tests hold.
"""
import glob
import hashlib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = sorted(glob.glob(os.path.join(ROOT, "tests", "unit", "*_test.cpp")))

HEX_LITERAL = re.compile(r'"((?:[0-9a-fA-F]{2}\s+){3,}[0-9a-fA-F]{2})"')
FRAME_HEX = re.compile(r'FrameHex\(\s*(\d+)\s*,\s*"([0-9a-fA-F\s]*)"\s*(?:,\s*(0x[0-9a-fA-F]+)\s*)?\)')
C_STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
APP_IDS = (0x01, 0x42, 0x05)


def hex_bytes(text):
    return bytes.fromhex("".join(text.split()))


def frames_of(source):
    """Daemon frames (class 0x80 or 0x81) whose length field matches."""
    found = []
    for m in HEX_LITERAL.finditer(source):
        b = hex_bytes(m.group(1))
        if len(b) >= 4 and b[0] | b[1] << 8 == len(b) and b[3] in (0x80, 0x81):
            found.append(b)
    for m in FRAME_HEX.finditer(source):
        payload = hex_bytes(m.group(2))
        cls = int(m.group(3), 16) if m.group(3) else 0x80
        n = len(payload) + 4
        found.append(bytes([n & 0xFF, n >> 8, int(m.group(1)) & 0xFF, cls]) + payload)
    return found


def unescape(literal):
    """The bytes of a C string literal's contents (simple and \\x escapes)."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, '"': 34, "\\": 92, "'": 39, "0": 0}
    while i < len(literal):
        c = literal[i]
        if c != "\\":
            out += c.encode("latin-1", "replace")
            i += 1
            continue
        e = literal[i + 1]
        if e == "x":
            j = i + 2
            while j < len(literal) and literal[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(literal[i + 2:j], 16) & 0xFF)
            i = j
        else:
            out.append(simple.get(e, ord(e)))
            i += 2
    return bytes(out)


def write_corpus(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    unique = {hashlib.sha1(s).hexdigest(): s for s in seeds}
    for name, seed in sorted(unique.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)
    return len(unique)


REQUEST_FUNCTIONS = 42


def request_seeds():
    """Calls in request_fuzz.cpp's input form: function byte, allocation byte
    (0: none), then argument bytes; strings are a length byte and the bytes."""
    plain = bytes([5]) + b"55501" + bytes([2, 1, 4]) + b"Anna" + bytes([3, 0, 1, 2] * 8)
    extreme = bytes([0xFF] * 48)
    seeds = []
    for f in range(REQUEST_FUNCTIONS):
        seeds.append(bytes([f, 0]) + plain)
        seeds.append(bytes([f, 0]) + extreme)
    seeds.append(b"".join(bytes([f, 0]) + plain for f in range(REQUEST_FUNCTIONS)))
    return seeds


SESSION_KINDS = 13


def session_seeds():
    """Steps in session_fuzz.cpp's input form: an operation byte, then its
    bytes (request 0, answer 2, clock 4, close 6, loop round 7)."""
    seeds = []
    for k in range(SESSION_KINDS):
        request = bytes([0, k, 1, 2, 20])
        answer = bytes([2, k, 1, 2])
        seeds.append(request + answer + bytes([7]))
        seeds.append(request + bytes([4, 30]) + answer + bytes([7]) + request + answer + bytes([7]))
    everything = b"".join(bytes([0, k, 1, 2, 40]) for k in range(SESSION_KINDS))
    seeds.append(everything + bytes([7, 6, 7, 4, 10, 7, 2, 1, 1, 1, 7]) + everything + bytes([7]))
    return seeds


def main():
    receive = []
    for path in TESTS:
        with open(path, encoding="utf-8") as f:
            frames = frames_of(f.read())
        for frame in frames:
            for app in APP_IDS:
                receive.append(bytes([app]) + frame)
        if frames:
            receive.append(bytes([APP_IDS[1]]) + b"".join(frames))

    phonebook = []
    for path in TESTS:
        if "phonebook" not in os.path.basename(path) and "pbstore" not in os.path.basename(path):
            continue
        with open(path, encoding="utf-8") as f:
            source = f.read()
        # Adjacent literals ("a" "b") are one string in C++.
        for m in C_STRING.finditer(re.sub(r'"\s+"', "", source)):
            text = unescape(m.group(1))
            if text.startswith(b"<") and len(text) > 3:
                phonebook.append(b"\x00" + text)
                utf8 = text.decode("latin-1").encode("utf-8")
                phonebook.append(b"\x01" + utf8)

    corpus = os.path.join(ROOT, "fuzz", "corpus")
    n = write_corpus(os.path.join(corpus, "receive"), receive)
    m = write_corpus(os.path.join(corpus, "phonebook"), phonebook)
    r = write_corpus(os.path.join(corpus, "request"), request_seeds())
    s = write_corpus(os.path.join(corpus, "session"), session_seeds())
    print(f"fuzz/corpus/receive: {n} seeds; fuzz/corpus/phonebook: {m} seeds; "
          f"fuzz/corpus/request: {r} seeds; fuzz/corpus/session: {s} seeds")
    return 0 if n and m and r and s else 1


if __name__ == "__main__":
    sys.exit(main())
