#!/usr/bin/env python3
"""The guide's tables of which event answers which request, made from the
message list (include/ctel_messages.def: its CTEL_ANSWER, CTEL_PART and
CTEL_UNASKED rows), between the guide's two marker lines.

    scripts/answer-table.py            rewrite the tables in docs/guide.md
    scripts/answer-table.py --check    exit 1 when they are stale
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEF = ROOT / "include" / "ctel_messages.def"
GUIDE = ROOT / "docs" / "guide.md"
BEGIN = "<!-- answer table: made by scripts/answer-table.py from include/ctel_messages.def -->"
END = "<!-- end of the answer table -->"

ANSWER = re.compile(r"^CTEL_ANSWER\((\w+), (\w+), (one|several|success|none), \(([\w, ]*)\), "
                    r"(none|code|progress255), (protocol|simulator)\)$")
PART = re.compile(r"^CTEL_PART\((\w+), (\w+), (none|code|progress255), (protocol|simulator)\)$")
UNASKED = re.compile(r"^CTEL_UNASKED\((\w+), (notice|line|every), (\w+)\)$")

KIND = {
    "one": "one frame",
    "several": "several frames",
    "success": "one frame, only on success",
    "none": "none: done once sent",
}
REFUSED = {"none": "", "code": "`code` is not 0", "progress255": "`progress` is 255"}
HOW = {
    "notice": "class-0x81 notices (the protocol's)",
    "line": "sent to every connection of the line (the simulator)",
    "every": "sent to every connection (the simulator)",
}


def read_rows(path):
    answers, parts, unasked = [], {}, []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.startswith(("CTEL_ANSWER(", "CTEL_PART(", "CTEL_UNASKED(")):
            continue
        for pattern in (ANSWER, PART, UNASKED):
            m = pattern.match(line)
            if m:
                break
        else:
            sys.exit(f"{path}:{number}: an answer row this script cannot read: {line}")
        if pattern is ANSWER:
            answers.append(m.groups())
        elif pattern is PART:
            parts.setdefault(m.group(1), []).append(m.groups()[1:])
        else:
            unasked.append(m.groups())
    return answers, parts, unasked


def code(name):
    return f"`{name}`"


def render(answers, parts, unasked):
    out = ["| Request | Answered by | Kind | Keys | Refused when | Pairing |",
           "|---|---|---|---|---|---|"]
    for request, event, kind, keys, refusal, origin in answers:
        refused = [REFUSED[refusal]] if refusal != "none" else []
        if kind == "several":
            frames = [code(p[0]) for p in parts.get(request, [])]
            answer = ", ".join(frames) + ", then " + code(event) + " (the last)"
            for part_event, part_refusal, part_origin in parts.get(request, []):
                if part_refusal != "none":
                    refused.append(f"{REFUSED[part_refusal]} in {code(part_event)}")
                if part_origin != origin:
                    origin = f"{origin}; {code(part_event)}: {part_origin}"
        else:
            answer = "" if event == "none" else code(event)
        key_list = ", ".join(code(k.strip()) for k in keys.split(",") if k.strip())
        out.append(f"| {code(request)} | {answer} | {KIND[kind]} | {key_list} | "
                   f"{'; '.join(refused)} | {origin} |")
    out += ["", "| Slot | Also receives | Never completes a request when |", "|---|---|---|"]
    for event, how, mark in unasked:
        never = f"{code(mark)} is -1" if mark != "none" else ""
        out.append(f"| {code(event)} | {HOW[how]} | {never} |")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="only check that the guide is current")
    args = ap.parse_args()
    table = render(*read_rows(DEF))
    text = GUIDE.read_text()
    if BEGIN not in text or END not in text:
        sys.exit(f"{GUIDE}: no answer table markers")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    new = f"{head}{BEGIN}\n{table}\n{END}{tail}"
    if args.check:
        if new != text:
            print(f"{GUIDE}: the answer table is stale: run scripts/answer-table.py",
                  file=sys.stderr)
            return 1
        return 0
    GUIDE.write_text(new)
    return 0


if __name__ == "__main__":
    sys.exit(main())
