"""The message list, include/ctel_messages.def, read one way for every
script: its slots, its events and requests with their layouts parsed
into fields, and which event answers which request (the syntax is the
list's own header comment).

    import message_list
    messages = message_list.read(path)
    for request in messages.requests:
        request.type, request.name, request.fields
    for answer in messages.answers:
        answer.request, answer.event, answer.kind, answer.keys, answer.parts

A field is a Field: kind "u8", "u16", "u32", "s8", "s16", "t" (width
bytes), "n8" or "n16" (a count, then that many groups of inside), "repeat"
(width groups of inside); a u8 with cases (from u8?V[ and the ?V[ groups
after it) is followed by the fields of the case its value falls in.
An answer row (CTEL_ANSWER) holds its CTEL_PART rows, in the list's
order, and its CTEL_ANSWER_VALUE row as value; CTEL_UNASKED rows are
Unasked. A line or layout this reader
cannot read raises ListError, naming the file and line; entries of other
kinds (CTEL_FUNCTION) are passed over.
"""
import dataclasses
import pathlib
import re
import sys


class ListError(Exception):
    """An entry or layout that does not follow the list's syntax."""


@dataclasses.dataclass
class Case:
    lo: int
    hi: int
    fields: list


@dataclasses.dataclass
class Field:
    kind: str
    name: str = None
    width: int = 0  # t: its bytes; repeat: its groups
    inside: list = None  # n8, n16, repeat
    cases: list = None  # u8: the groups that follow by its value


@dataclasses.dataclass
class Slot:
    index: int
    member: str
    name: str
    shape: str


@dataclasses.dataclass
class Event:
    type: int
    notice: bool
    min_length: int
    member: str
    decoder: str
    name: str  # the slot's event name
    layout: str
    fields: list


@dataclasses.dataclass
class Request:
    type: int
    name: str
    layout: str
    fields: list


@dataclasses.dataclass
class Part:
    event: str
    refusal: str
    origin: str


@dataclasses.dataclass
class Value:
    field: str  # a parameter of the answer's slot
    value: str  # a number, or the request's parameter whose value it echoes
    origin: str


@dataclasses.dataclass
class Answer:
    request: str
    event: str  # "none" for a request without an answer
    kind: str  # one, several, success, none
    keys: list  # parameter names
    refusal: str  # none, code, progress255
    origin: str  # protocol, simulator
    parts: list  # Part, for kind several
    value: Value = None  # the value the answer holds, when its row gives one


@dataclasses.dataclass
class Unasked:
    event: str
    how: str  # notice, line, every
    mark: str  # a parameter's name, or "none"


@dataclasses.dataclass
class Messages:
    slots: list
    events: list
    requests: list
    answers: list = dataclasses.field(default_factory=list)
    unasked: list = dataclasses.field(default_factory=list)


SLOT = re.compile(r"^CTEL_SLOT\((\d+), (\w+), (\w+), (\w+), \(.*\)\)$")
EVENT = re.compile(r'^CTEL_EVENT\((\d+), ([01]), (\d+), (\w+), (\w+), "(.*)"\)$')
REQUEST = re.compile(r'^CTEL_REQUEST\((\d+), (\w+), "(.*)"\)$')
ANSWER = re.compile(r"^CTEL_ANSWER\((\w+), (\w+), (one|several|success|none), \(([\w, ]*)\), "
                    r"(none|code|progress255), (protocol|simulator)\)$")
PART = re.compile(r"^CTEL_PART\((\w+), (\w+), (none|code|progress255), (protocol|simulator)\)$")
VALUE = re.compile(r"^CTEL_ANSWER_VALUE\((\w+), (\w+), (\d+|\w+), (protocol|simulator)\)$")
UNASKED = re.compile(r"^CTEL_UNASKED\((\w+), (notice|line|every), (\w+)\)$")
NAME = re.compile(r"^[A-Za-z0-9]+$")
KIND = re.compile(r"^(u8|u16|u32|s8|s16|t(\d+))$")
HEAD = re.compile(r"^(n8|n16|(\d+)|u8\?(\d+)(?:-(\d+))?|\?(\d+)(?:-(\d+))?)$")


def _split(word):
    """(kind, name or None, opens a group) of one word."""
    opens = word.endswith("[")
    if opens:
        word = word[:-1]
    kind, colon, name = word.partition(":")
    if colon and not NAME.match(name):
        raise ListError(f"bad field name in '{word}'")
    return kind, name or None, opens


def parse_layout(layout):
    """The fields of a layout, groups nested."""
    words = layout.split(" ") if layout else []
    pos = 0

    def values(lo, hi):
        lo = int(lo)
        hi = lo if hi is None else int(hi)
        if hi < lo or hi > 255:
            raise ListError(f"bad byte values {lo}-{hi}")
        return lo, hi

    def fields(inside):
        nonlocal pos
        out = []
        selects = None  # the byte whose groups a ?V group may add to
        while pos < len(words):
            word = words[pos]
            pos += 1
            if word == "]":
                if not inside:
                    raise ListError("']' closes no group")
                return out
            kind, name, opens = _split(word)
            last, selects = selects, None
            if not opens:
                m = KIND.match(kind)
                if not m:
                    raise ListError(f"bad layout word '{word}'")
                if m.group(2):
                    out.append(Field("t", name, width=int(m.group(2))))
                else:
                    out.append(Field(kind, name))
                continue
            m = HEAD.match(kind)
            if not m:
                raise ListError(f"bad group head '{word}'")
            group = fields(True)
            if m.group(2):
                out.append(Field("repeat", name, width=int(m.group(2)), inside=group))
            elif m.group(3):
                lo, hi = values(m.group(3), m.group(4))
                selects = Field("u8", name, cases=[Case(lo, hi, group)])
                out.append(selects)
            elif m.group(5):
                lo, hi = values(m.group(5), m.group(6))
                if last is None or name:
                    raise ListError(f"'{word}' follows no u8?V or ?V group")
                if lo <= last.cases[-1].hi:
                    raise ListError(f"'{word}' overlaps or is below the group before it")
                last.cases.append(Case(lo, hi, group))
                selects = last
            else:
                out.append(Field(kind, name, inside=group))
        if inside:
            raise ListError("a group is not closed")
        return out

    if layout and (layout != layout.strip() or "  " in layout):
        raise ListError("fields are separated by single spaces")
    return fields(False)


def read(path):
    """The slots, events, requests, answers and unasked slots of the list
    at path, in its order."""
    path = pathlib.Path(path)
    slots, events, requests, answers, unasked = [], [], [], [], []
    names = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.startswith("CTEL_"):
            continue
        try:
            if m := SLOT.match(line):
                slot = Slot(int(m.group(1)), m.group(2), m.group(3), m.group(4))
                slots.append(slot)
                names[slot.member] = slot.name
            elif m := EVENT.match(line):
                t, notice, least, member, decoder, layout = m.groups()
                if member not in names:
                    raise ListError(f"no slot {member}")
                events.append(Event(int(t), notice == "1", int(least), member, decoder,
                                    names[member], layout, parse_layout(layout)))
            elif m := REQUEST.match(line):
                t, name, layout = m.groups()
                requests.append(Request(int(t), name, layout, parse_layout(layout)))
            elif m := ANSWER.match(line):
                request, event, kind, keys, refusal, origin = m.groups()
                keys = [k.strip() for k in keys.split(",") if k.strip()]
                answers.append(Answer(request, event, kind, keys, refusal, origin, []))
            elif m := PART.match(line):
                owner = next((a for a in answers if a.request == m.group(1)), None)
                if owner is None:
                    raise ListError(f"a part of no answer row before it: {m.group(1)}")
                owner.parts.append(Part(*m.groups()[1:]))
            elif m := VALUE.match(line):
                owner = next((a for a in answers if a.request == m.group(1)), None)
                if owner is None or owner.value is not None:
                    raise ListError(f"a value of no answer row before it, or a second: {m.group(1)}")
                owner.value = Value(*m.groups()[1:])
            elif m := UNASKED.match(line):
                unasked.append(Unasked(*m.groups()))
            elif line.startswith(("CTEL_SLOT(", "CTEL_EVENT(", "CTEL_REQUEST(", "CTEL_ANSWER(",
                                  "CTEL_PART(", "CTEL_ANSWER_VALUE(", "CTEL_UNASKED(")):
                raise ListError(f"an entry this reader cannot read: {line}")
            # Entries of other kinds carry nothing the scripts use.
        except ListError as e:
            raise ListError(f"{path}:{number}: {e}") from None
    return Messages(slots, events, requests, answers, unasked)


def update(path, text, check, script):
    """Writes text to path, or with check only says (exit status 1) that
    path is stale. The exit status for a generator's main."""
    path = pathlib.Path(path)
    if check:
        if not path.exists() or path.read_text() != text:
            print(f"{path} is stale: run {script}", file=sys.stderr)
            return 1
        return 0
    path.write_text(text)
    return 0
