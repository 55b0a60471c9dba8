// The three call lists: information, entries, clear, remove, flags.
#include <stdexcept>

#include "sim.h"

namespace sim {
namespace {

// The list a request's type is of; the handlers are only set for the
// lists' types.
int ListOf(uint8_t type) { return libctel::msg::CallListOf(type); }

void NoticeAll(Context &ctx, int list) {
    ctx.sim.SendAll(ListInfoFrame(ctx.state, list, kClassNotice));
}

void Info(Context &ctx, Reader &r) {
    r.End();
    ctx.Reply(ListInfoFrame(ctx.state, ListOf(ctx.type), kClassAnswer));
}

// An index past the end is answered with an empty entry (no texts, zero
// time, no tail) so the asker is not left waiting.
void Entry(Context &ctx, Reader &r) {
    const uint16_t index = r.U16();
    r.End();
    const int list = ListOf(ctx.type);
    const auto &entries = ctx.state.lists[list];
    FrameWriter w(ctx.type);
    w.U16(index);
    if (index >= entries.size()) {
        w.Str8("").Str16("").Str8("").Fixed("", 9);
        ctx.Reply(w.Finish());
        return;
    }
    const ListEntry &e = entries[index];
    const CallTime &t = e.time;
    w.Str8(e.number).Str16(e.name).Str8(e.msn);
    w.U8(t.day).U8(t.month).U16(t.year).U8(t.hour).U8(t.minute).U16(t.span).U8(t.extra1);
    w.U8(e.flags);
    if (list == 2) w.U32(e.value);
    ctx.Reply(w.Finish());
}

void Clear(Context &ctx, Reader &r) {
    r.End();
    const int list = ListOf(ctx.type);
    ctx.state.lists[list].clear();
    NoticeAll(ctx, list);
}

// Whether the request's list has the entry; logs when it has not.
bool HasEntry(Context &ctx, int list, uint16_t index) {
    if (index < ctx.state.lists[list].size()) return true;
    ctx.sim.log().Info("conn " + std::to_string(ctx.session.id) + ": list " + std::to_string(list) +
                       " has no entry " + std::to_string(index));
    return false;
}

void Remove(Context &ctx, Reader &r) {
    const uint16_t index = r.U16();
    r.End();
    const int list = ListOf(ctx.type);
    if (!HasEntry(ctx, list, index)) return;
    auto &entries = ctx.state.lists[list];
    entries.erase(entries.begin() + index);
    ctx.Reply(FrameWriter(ctx.type).U16(index).Finish());
    NoticeAll(ctx, list);
}

void SetFlags(Context &ctx, Reader &r) {
    const uint16_t index = r.U16();
    const uint8_t flags = r.U8();
    r.End();
    const int list = ListOf(ctx.type);
    if (!HasEntry(ctx, list, index)) return;
    ctx.state.lists[list][index].flags = flags;
    NoticeAll(ctx, list);
}

}  // namespace

// Entry count and the number of entries not seen yet (flags 0).
Bytes ListInfoFrame(const State &s, int list, uint8_t cls) {
    unsigned fresh = 0;
    for (const ListEntry &e : s.lists[list]) fresh += e.flags == 0 ? 1 : 0;
    return FrameWriter(libctel::msg::kCallListTypes[list][libctel::msg::kListInfo], cls)
        .U16(static_cast<unsigned>(s.lists[list].size()))
        .U8(fresh)
        .Finish();
}

std::string NameOf(const State &s, const std::string &number) {
    for (const auto &list : s.lists)
        for (const ListEntry &e : list)
            if (e.number == number && !e.name.empty()) return e.name;
    return {};
}

void RecordCall(Sim &sim, int list, const std::string &number, const std::string &name) {
    State &s = sim.state();
    ListEntry e;
    // What the list's entry frame carries; a dial cannot give more, but a
    // phone-book entry can: the step that records it fails whole.
    if (number.size() > kMaxText || name.size() > kMaxText)
        throw std::length_error("a call-list entry keeps at most " + std::to_string(kMaxText) +
                                " bytes of number and of name");
    e.number = number;
    e.name = name;
    e.msn = s.prefs.msns.empty() ? std::string() : s.prefs.msns[0].number;
    e.time = CallTimeNow();
    e.time.extra1 = 1;
    // A dialled call has been seen by whoever dialled it.
    e.flags = list == 0 ? 1 : 0;
    auto &entries = s.lists[static_cast<std::size_t>(list)];
    entries.insert(entries.begin(), e);
    if (entries.size() > State::kMaxListEntries) entries.pop_back();
    sim.SendAll(ListInfoFrame(s, list, kClassNotice));
}

void AddListHandlers(HandlerTable &t) {
    Handle<"ListInfo">(t, Info);
    Handle<"ListEntry">(t, Entry);
    Handle<"ListClear">(t, Clear);
    Handle<"ListRemove">(t, Remove);
    Handle<"ListSetFlags">(t, SetFlags);
}

}  // namespace sim
