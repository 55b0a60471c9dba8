// Service settings: no-ring times, mail accounts, news feeds, alarm clock,
// answering-machine monitor value, call diversions.
#include <algorithm>

#include "sim.h"

namespace sim {
namespace {

// Status words: the second field of NoRingFrame and the whole answer to a no-ring write.
constexpr uint16_t kOk = 0, kUnknownUser = 1;

// A null user gives the same fields in the same order, with status 1 and zeros for the values, so
// a reader can parse both cases alike.
Bytes NoRingFrame(uint16_t userId, const User *u, uint8_t cls) {
    FrameWriter w(kEvent<"NoRingtime">, cls);
    if (u == nullptr) return w.U16(userId).U16(kUnknownUser).U8(0).U16(0).U16(0).U8(0).Finish();
    const NoRingTime &n = u->noRing;
    return w.U16(userId).U16(kOk).U8(n.flag).U16(n.from).U16(n.to).U8(n.days).Finish();
}

// No count goes ahead of the alarms, unlike the diversion list, so a reader finds each record by
// its fixed width alone.
Bytes AlarmFrame(const State &s, uint8_t cls) {
    FrameWriter w(kEvent<"AlarmClock">, cls);
    for (const Alarm &a : s.alarms) {
        w.U8(a.setting1).U8(a.setting2).U8(a.setting3).U8(a.setting4);
        // AlarmWrite reads these same two widths; a change to one side has to be made on the
        // other.
        w.Fixed(a.text, Alarm::kTextWidth).Fixed(a.name, Alarm::kNameWidth + 1);
    }
    return w.Finish();
}

Bytes DiversionFrame(const State &s, uint8_t cls) {
    FrameWriter w(kEvent<"DiversionList">, cls);
    w.U16(static_cast<unsigned>(s.diversions.size()));
    for (const Diversion &d : s.diversions) {
        constexpr std::size_t width = Diversion::kTextWidth + 1;  // with its closing zero
        // Here third sits between text2 and text3, while DiversionSet reads it after all three
        // texts, so the two layouts cannot share code as they stand.
        w.U8(d.lead).U16(d.word).U8(d.second).Fixed(d.text1, width).Fixed(d.text2, width);
        w.U8(d.third).Fixed(d.text3, width);
    }
    return w.Finish();
}

void NoRingRead(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    r.End();
    // An unknown user needs no branch here: FindUser's null goes straight to NoRingFrame, which
    // answers with the status.
    ctx.Reply(NoRingFrame(userId, ctx.state.FindUser(userId), kClassAnswer));
}

// On success two frames go out: the status to the asker, then the new times through SendAll. An
// unknown user gets only the status, and nothing is changed or announced. The request carries no
// days, so that field keeps its value and goes out with the notice.
void NoRingWrite(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    const uint8_t b = r.U8();
    const uint16_t w1 = r.U16();
    const uint16_t w2 = r.U16();
    r.End();
    User *u = ctx.state.FindUser(userId);
    if (u == nullptr) {
        ctx.Reply(FrameWriter(kEvent<"NoRingtimeWrite">).U16(kUnknownUser).Finish());
        return;
    }
    u->noRing.flag = b;
    u->noRing.from = w1;
    u->noRing.to = w2;
    ctx.Reply(FrameWriter(kEvent<"NoRingtimeWrite">).U16(kOk).Finish());
    ctx.sim.SendAll(NoRingFrame(userId, u, kClassNotice));
}

void MailAccounts(Context &ctx, Reader &r) {
    r.End();
    ctx.Reply(MailAccountsFrame(ctx.state));
}

// Adds the user to an account or takes it off. A change goes to every
// connection as a fresh account list; otherwise only the asker gets it.
void MailAccountChange(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    const uint8_t account = r.U8();
    const uint8_t add = r.U8();
    r.End();
    // Only 0 (take off) and 1 (add) pass; the throw comes before the lookup, so a bad byte changes
    // nothing.
    if (add > 1) throw BadRequest("add/delete byte " + std::to_string(add));
    State &s = ctx.state;
    auto m = std::find_if(s.mail.begin(), s.mail.end(),
                          [&](const MailAccount &a) { return a.lead == account; });
    bool changed = false;
    // The answer has no status field: a missing account or user shows only in the log, and the
    // asker gets the list as it stands.
    if (m == s.mail.end() || s.FindUser(userId) == nullptr) {
        ctx.sim.log().Info("conn " + std::to_string(ctx.session.id) + ": no mail account " +
                           std::to_string(account) + " or no user " + std::to_string(userId));
    } else {
        // Keeps a user on an account at most once through this path, and tells a real change from
        // a repeat. With users {1, 2}, adding 2 again leaves changed false and only the asker is
        // answered; taking 2 off leaves {1} and goes to everyone.
        const bool has = std::find(m->users.begin(), m->users.end(), userId) != m->users.end();
        if (add && !has) {
            m->users.push_back(userId);
            changed = true;
        } else if (!add && has) {
            std::erase(m->users, userId);
            changed = true;
        }
    }
    if (changed)
        ctx.sim.SendAll(MailAccountsFrame(s));
    else
        ctx.Reply(MailAccountsFrame(s));
}

void FeedConfig(Context &ctx, Reader &r) {
    r.End();
    ctx.Reply(FeedsFrame(ctx.state));
}

void AlarmRead(Context &ctx, Reader &r) {
    r.End();
    ctx.Reply(AlarmFrame(ctx.state, kClassAnswer));
}

void AlarmWrite(Context &ctx, Reader &r) {
    const uint8_t index = r.U8();
    Alarm a;
    a.setting1 = r.U8();
    a.setting2 = r.U8();
    a.setting3 = r.U8();
    a.setting4 = r.U8();
    a.text = r.Fixed(Alarm::kTextWidth);
    // The name's field is one byte wider than the name kept, so its last byte is cut off; the text
    // above uses its full width.
    a.name = r.Fixed(Alarm::kNameWidth + 1).substr(0, Alarm::kNameWidth);
    r.End();
    // Has to stay ahead of the subscript below, as the index comes straight from the request; 0 to
    // 2 pass.
    if (index > 2) throw BadRequest("alarm index " + std::to_string(index));
    ctx.state.alarms[index] = a;
    ctx.sim.SendAll(AlarmFrame(ctx.state, kClassNotice));
}

// Sends no reply of its own: the notice through SendAll is the only frame that follows a write.
void Monitor(Context &ctx, Reader &r) {
    const uint32_t value = r.U32();
    r.End();
    ctx.state.monitor = value;
    ctx.sim.SendAll(FrameWriter(kEvent<"TamMonitor">, kClassNotice).U32(value).Finish());
}

void DiversionList(Context &ctx, Reader &r) {
    r.End();
    ctx.Reply(DiversionFrame(ctx.state, kClassAnswer));
}

// Replaces the diversion with the same leading byte, or adds one.
void DiversionSet(Context &ctx, Reader &r) {
    Diversion d;
    d.lead = r.U8();
    d.word = r.U16();
    d.second = r.U8();
    // A text fills its field less the closing zero, as the list sends it.
    constexpr std::size_t width = Diversion::kTextWidth + 1;
    d.text1 = r.Fixed(width).substr(0, Diversion::kTextWidth);
    d.text2 = r.Fixed(width).substr(0, Diversion::kTextWidth);
    d.text3 = r.Fixed(width).substr(0, Diversion::kTextWidth);
    d.third = r.U8();
    r.End();
    auto &all = ctx.state.diversions;
    // The search comes before the size check, so a full table still lets an existing diversion be
    // replaced, and a replaced one keeps its place in the list.
    auto it =
        std::find_if(all.begin(), all.end(), [&](const Diversion &x) { return x.lead == d.lead; });
    if (it != all.end()) {
        *it = d;
    } else if (all.size() < State::kMaxDiversions) {
        all.push_back(d);
    } else {
        ctx.sim.log().Info("conn " + std::to_string(ctx.session.id) + ": diversion table full");
        // The table is unchanged, so neither a reply nor a notice is sent; the log line is the
        // only trace.
        return;
    }
    ctx.sim.SendAll(DiversionFrame(ctx.state, kClassNotice));
}

}  // namespace

// Takes no class, unlike the builders above, so the asker's answer and the broadcast after a
// change are the same frame.
Bytes MailAccountsFrame(const State &s) {
    FrameWriter w(kEvent<"MailAccounts">);
    w.U16(static_cast<unsigned>(s.mail.size()));
    for (const MailAccount &m : s.mail) {
        w.U8(m.lead).Str8(m.name).Str8(m.server).Str8(m.login).Str8(m.address).U16(m.port);
        // The interval and the two bytes after it follow the user list, so a reader needs this
        // count to find them: with two users they start four bytes after it.
        w.U16(static_cast<unsigned>(m.users.size()));
        for (uint16_t u : m.users) w.U16(u);
        w.U32(m.interval).U8(m.enabled).U8(m.unread);
    }
    return w.Finish();
}

Bytes FeedsFrame(const State &s) {
    FrameWriter w(kEvent<"RSSConfig">);
    w.U16(static_cast<unsigned>(s.feeds.size()));
    for (const Feed &f : s.feeds) {
        w.U8(f.lead).Str8(f.title).Str8(f.url).U32(f.refresh).U8(f.enabled);
        // The users close each feed's record here, where a mail account has further fields behind
        // them.
        w.U16(static_cast<unsigned>(f.users.size()));
        for (uint16_t u : f.users) w.U16(u);
    }
    return w.Finish();
}

// Names differing by one letter do different work: "MailAccounts" only lists the accounts, while
// "MailAccount" changes who is on one.
void AddSettingHandlers(HandlerTable &t) {
    Handle<"NoRingtimeRead">(t, NoRingRead);
    Handle<"NoRingtimeWrite">(t, NoRingWrite);
    Handle<"MailAccounts">(t, MailAccounts);
    Handle<"RSSConfig">(t, FeedConfig);
    Handle<"MailAccount">(t, MailAccountChange);
    Handle<"AlarmClockRead">(t, AlarmRead);
    Handle<"AlarmClockWrite">(t, AlarmWrite);
    Handle<"TamSetMonitor">(t, Monitor);
    Handle<"DiversionList">(t, DiversionList);
    Handle<"DiversionSet">(t, DiversionSet);
}

}  // namespace sim
