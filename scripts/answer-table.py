#!/usr/bin/env python3
"""The guide's tables of which event answers which request, made from the
message list (include/ctel_messages.def: its CTEL_ANSWER, CTEL_PART,
CTEL_ANSWER_VALUE and CTEL_UNASKED rows, as tools/wireshark/message_list.py
reads them), between the guide's two marker lines.

    scripts/answer-table.py            rewrite the tables in docs/guide.md
    scripts/answer-table.py --check    exit 1 when they are stale
"""
import argparse
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools" / "wireshark"))
import message_list  # noqa: E402

DEF = ROOT / "include" / "ctel_messages.def"
GUIDE = ROOT / "docs" / "guide.md"
BEGIN = "<!-- answer table: made by scripts/answer-table.py from include/ctel_messages.def -->"
END = "<!-- end of the answer table -->"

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


def code(name):
    return f"`{name}`"


def render(messages):
    out = ["| Request | Answered by | Kind | Keys | Refused when | Pairing |",
           "|---|---|---|---|---|---|"]
    for a in messages.answers:
        refused = [REFUSED[a.refusal]] if a.refusal != "none" else []
        origin = a.origin
        if a.kind == "several":
            frames = [code(p.event) for p in a.parts]
            answer = ", ".join(frames) + ", then " + code(a.event) + " (the last)"
            for p in a.parts:
                if p.refusal != "none":
                    refused.append(f"{REFUSED[p.refusal]} in {code(p.event)}")
                if p.origin != a.origin:
                    origin = f"{origin}; {code(p.event)}: {p.origin}"
        else:
            answer = "" if a.event == "none" else code(a.event)
        if a.value is not None:
            v = a.value
            answer += f" with {code(v.field)} " + (v.value if v.value.isdigit() else f"= {code(v.value)}")
            if v.origin != a.origin:
                origin = f"{origin}; the value: {v.origin}"
        key_list = ", ".join(code(k) for k in a.keys)
        out.append(f"| {code(a.request)} | {answer} | {KIND[a.kind]} | {key_list} | "
                   f"{'; '.join(refused)} | {origin} |")
    out += ["", "| Slot | Also receives | Never completes a request when |", "|---|---|---|"]
    for u in messages.unasked:
        never = f"{code(u.mark)} is -1" if u.mark != "none" else ""
        out.append(f"| {code(u.event)} | {HOW[u.how]} | {never} |")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="only check that the guide is current")
    args = ap.parse_args()
    try:
        table = render(message_list.read(DEF))
    except message_list.ListError as e:
        sys.exit(str(e))
    text = GUIDE.read_text()
    if BEGIN not in text or END not in text:
        sys.exit(f"{GUIDE}: no answer table markers")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    return message_list.update(GUIDE, f"{head}{BEGIN}\n{table}\n{END}{tail}", args.check,
                               "scripts/answer-table.py")


if __name__ == "__main__":
    sys.exit(main())
