"""The message list, include/ctel_messages.def, read one way for every
script: its slots, and its events and requests with their layouts parsed
into fields (the syntax is the list's own header comment).

    import message_list
    messages = message_list.read(path)
    for request in messages.requests:
        request.type, request.name, request.fields

A field is a Field: kind "u8", "u16", "u32", "s8", "s16", "t" (width
bytes), "n8" or "n16" (a count, then that many groups of inside), "repeat"
(width groups of inside); a u8 with cases (from u8?V[ and the ?V[ groups
after it) is followed by the fields of the case its value falls in. A line or layout this reader cannot read raises
ListError, naming the file and line; entries of other kinds than these
three are passed over.
"""
import dataclasses
import pathlib
import re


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
class Messages:
    slots: list
    events: list
    requests: list


SLOT = re.compile(r"^CTEL_SLOT\((\d+), (\w+), (\w+), (\w+), \(.*\)\)$")
EVENT = re.compile(r'^CTEL_EVENT\((\d+), ([01]), (\d+), (\w+), (\w+), "(.*)"\)$')
REQUEST = re.compile(r'^CTEL_REQUEST\((\d+), (\w+), "(.*)"\)$')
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
    """The slots, events and requests of the list at path, in its order."""
    path = pathlib.Path(path)
    slots, events, requests = [], [], []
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
            elif line.startswith(("CTEL_SLOT(", "CTEL_EVENT(", "CTEL_REQUEST(")):
                raise ListError(f"an entry this reader cannot read: {line}")
            # Entries of other kinds carry nothing the scripts use.
        except ListError as e:
            raise ListError(f"{path}:{number}: {e}") from None
    return Messages(slots, events, requests)
