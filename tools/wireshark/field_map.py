"""How the dissector's field names (telmux.ev.CallInfo.call1ShortText, from
the list's layouts) relate to the names `ctel --json` prints
(call1.short_text, in docs/ctel-events.schema.json): one row per field of
every event layout, and one per JSON name that no field carries.

Most names follow from the list by rule: the field's name in snake case
(userId: user_id), or a member of an object the tool prints (call1ShortText:
call1.short_text, call1Id: call1.call_id, day: time.day), or inside a group
the group's array (users[].id; a group's count is the array's length). The
few that do not are spelt out below.

    import field_map
    for row in field_map.rows(messages, schema):
        row.event, row.field, row.json, row.note
"""
import dataclasses
import re

# Fields whose JSON name no rule finds: (event, field) to the JSON name.
ALIASES = {
    ("PhonePreferences", "msn"): "msns[].number",
    ("UserList", "count"): "announced",
    ("DatedText", "extra"): "time.extra2",
}

# JSON names that no field carries: where the tool takes them from, by
# event and name, by event and last part of the name, or by that part.
DERIVED = {
    "notice": "the frame's class (0x81: a notice)",
    "list_index": "the frame's type (which list)",
    "length": "the data block's length",
    "UserList.count": "the users of the client's application and user 0, of the ones announced",
    "AlarmClock.count": "the alarms in the frame",
    "AlarmClock.alarms[].index": "the alarm's place in the frame",
    "ListEntry.time.extra2": "0: the frame has no such byte",
    "DatedText.time.extra1": "0: the frame has no such byte",
    "ConnectInd.call_id": "0: the frame carries no call id",
    "ConnectInd.kind": "2 (a connection): the frame carries no kind",
    "Event89.call_id": "0: the frame carries no call id",
    "Event89.kind": "2 (a connection): the frame carries no kind",
    "CallInfo.call1.tag": "0: the frame carries the second call's tag only",
}


@dataclasses.dataclass
class Row:
    event: str
    field: str  # the dissector's filter name, or None
    json: str  # the JSON name, or None when the tool does not print it
    note: str = ""


def snake(name):
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower()


class Level:
    """The JSON names at one level of an event's schema: leaves, objects
    (name to Level) and arrays (name to Level of their items, or None for
    an array of numbers)."""

    def __init__(self, schema, defs):
        self.leaves, self.objects, self.arrays = set(), {}, {}
        for key, value in (schema or {}).get("properties", {}).items():
            if key == "event":
                continue
            value = _resolve(value, defs)
            if "items" in value:
                items = _resolve(value["items"], defs)
                self.arrays[key] = Level(items, defs) if "properties" in items else None
            elif "properties" in value:
                self.objects[key] = Level(value, defs)
            else:
                self.leaves.add(key)

    def paths(self, prefix=""):
        """Every leaf's JSON name (an array of numbers counts as a leaf)."""
        out = [prefix + k for k in sorted(self.leaves)]
        for k, level in self.objects.items():
            out += level.paths(prefix + k + ".")
        for k, level in self.arrays.items():
            out += level.paths(prefix + k + "[].") if level else [prefix + k]
        return out


def _resolve(schema, defs):
    if "$ref" in schema:
        schema = defs[schema["$ref"].split("/")[-1]]
    for alternative in schema.get("oneOf", []):
        if "properties" in alternative:
            return alternative
    return schema


def _find(event, name, level, prefix, array):
    """The JSON name of field name at level (inside array, a group's array
    name, or None); None when the tool does not print it."""
    if (event, name) in ALIASES:
        return ALIASES[(event, name)]
    s = snake(name)
    if s in level.leaves:
        return prefix + s
    for key, inner in level.objects.items():
        if name.startswith(key) and len(name) > len(key):
            rest = snake(name[len(key)].lower() + name[len(key) + 1:])
            found = ([k for k in inner.leaves if k == rest] or
                     [k for k in inner.leaves if k.endswith("_" + rest)])
            if len(found) == 1:
                return f"{prefix}{key}.{found[0]}"
    holders = [key for key, inner in level.objects.items() if s in inner.leaves]
    if holders:
        return ", ".join(f"{prefix}{key}.{s}" for key in holders)
    if array and name.startswith(array.rstrip("s")) and len(name) > len(array) - 1:
        rest = name[len(array) - 1:]
        return _find(event, rest[0].lower() + rest[1:], level, prefix, None)
    return None


def _walk(event, fields, level, prefix, array, rows):
    for f in fields:
        if f.name:
            json = _find(event, f.name, level, prefix, array)
            note = ""
            if f.inside is not None and json is None and len(level.arrays) == 1:
                note = f"the length of {prefix}{next(iter(level.arrays))}"
            rows.append(Row(event, f"telmux.ev.{event}.{f.name}", json, note))
        if f.inside is not None:
            groups = list(level.arrays.items())
            if len(groups) == 1 and groups[0][1] is not None:
                key, inner = groups[0]
                _walk(event, f.inside, inner, f"{prefix}{key}[].", key, rows)
            elif len(groups) == 1:  # an array of numbers: its one field
                key = groups[0][0]
                for g in f.inside:
                    rows.append(Row(event, f"telmux.ev.{event}.{g.name}", f"{prefix}{key}"))
            else:
                _walk(event, f.inside, level, prefix, array, rows)
        for c in f.cases or []:
            _walk(event, c.fields, level, prefix, array, rows)


def rows(messages, schema):
    """The rows of every event of the list that the schema describes, in
    the list's order: an event name once, with the fields of every type
    that carries it (the third list's entries have one more)."""
    defs = schema.get("$defs", {})
    levels = {}
    for branch in schema.get("allOf", []):
        name = branch["if"]["properties"]["event"]["const"]
        levels[name] = Level(branch["then"], defs)
    out, seen = [], set()
    for e in messages.events:
        if e.name in seen or e.name not in levels:
            continue
        seen.add(e.name)
        level = levels[e.name]
        mine = []
        for other in messages.events:
            if other.name == e.name:
                walked = []
                _walk(e.name, other.fields, level, "", None, walked)
                mine += [r for r in walked if r not in mine]
        carried = {p.strip() for r in mine if r.json for p in r.json.split(",")}
        for path in level.paths():
            if path not in carried:
                leaf = path.split(".")[-1]
                note = (DERIVED.get(f"{e.name}.{path}") or DERIVED.get(f"{e.name}.{leaf}") or
                        DERIVED.get(leaf))
                if note:
                    mine.append(Row(e.name, None, path, note))
        out += mine
    return out


def markdown(rows_):
    """The table of tools/wireshark/fields.md."""
    lines = ["| Event | Dissector field | `ctel --json` name | Note |", "|---|---|---|---|"]
    for r in rows_:
        field = f"`{r.field}`" if r.field else "—"
        json = ", ".join(f"`{p.strip()}`" for p in r.json.split(",")) if r.json else "(not printed)"
        lines.append(f"| {r.event} | {field} | {json} | {r.note} |")
    return "\n".join(lines) + "\n"
