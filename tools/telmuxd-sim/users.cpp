// Registration, profile, phone preferences and users (types 0 to 12).
#include <algorithm>

#include "sim.h"

namespace sim {
namespace {

// Answer codes of the user requests.
constexpr uint16_t kOk = 0, kUnknownUser = 1, kInvalid = 2, kFull = 3;

// Handles a registration: an unknown user is refused with kUnknownUser, and session.userId,
// session.endpoint and the registrations list then stay as they were.
void Register(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    const uint8_t endpoint = r.U8();
    const uint8_t app = r.U8();
    r.End();
    // Taken before the next line overwrites it, because Registered() below needs the previous app.
    // The new app is stored even when the user turns out to be unknown.
    const std::optional<uint8_t> oldApp = ctx.session.app;
    ctx.session.app = app;
    uint16_t code = kUnknownUser;
    if (ctx.state.FindUser(userId) != nullptr) {
        code = kOk;
        ctx.session.userId = userId;
        ctx.session.endpoint = endpoint;
        auto &regs = ctx.state.registrations;
        auto it = std::find_if(regs.begin(), regs.end(), [&](const Registration &g) {
            return g.userId == userId && g.endpoint == endpoint;
        });
        // User and endpoint together form the key: registering user 5 on endpoint 1 again with
        // another app updates the entry, while endpoint 2 gets one of its own.
        if (it == regs.end())
            regs.push_back({userId, endpoint, app});
        else
            it->app = app;
    }
    // The line's calls go first: by the time the application learns that
    // it is registered, the library knows their call ids.
    if (code == kOk) ctx.sim.Registered(ctx.session, oldApp);
    ctx.Reply(FrameWriter(kEvent<"Register">).U16(userId).U16(code).Finish());
}

// The profile of the user whose id is the request's value (0: the
// registered user of this connection).
void GetProfile(Context &ctx, Reader &r) {
    const uint32_t value = r.U32();
    r.End();
    const User *u = nullptr;
    // With value 0 and no registered user, control falls to the second branch and looks up id 0
    // literally.
    if (value == 0 && ctx.session.userId)
        u = ctx.state.FindUser(*ctx.session.userId);
    else if (value <= 0xffff)
        u = ctx.state.FindUser(static_cast<uint16_t>(value));
    // Reached for an id without a user and for values above 0xffff. Without that range check the
    // cast would cut 0x10005 down to 5 and answer with another user's profile.
    if (u == nullptr) {
        ctx.Reply(FrameWriter(kEvent<"GetProfile">).U8(0).U8(0).U16(kUnknownUser).Finish());
        return;
    }
    ctx.Reply(FrameWriter(kEvent<"GetProfile">).U8(u->profile0).U8(u->profile1).U16(kOk).Finish());
}

// Layout: a count byte, then lead, number and text for each entry at fixed widths, then the single
// values. Two numbers give a count of 2 and two such groups. PhonePrefs cannot store more than the
// count byte holds, since it reads its own count from one byte.
Bytes PhonePreferencesFrame(const PhonePreferences &p) {
    FrameWriter w(kEvent<"PhonePreferences">);
    w.U8(static_cast<unsigned>(p.msns.size()));
    for (const Msn &m : p.msns)
        w.U8(m.lead).Fixed(m.number, Msn::kNumberWidth).Fixed(m.text, Msn::kTextWidth);
    w.U8(p.byte0).Fixed(p.text, PhonePreferences::kTextWidth + 1);
    w.U16(p.value22).U8(p.byte24).U8(p.byte25);
    w.U16(p.value26).U8(p.byte28);
    return w.Finish();
}

// Replaces the numbers and preference values; a number keeps its text.
void PhonePrefs(Context &ctx, Reader &r) {
    const uint8_t n = r.U8();
    std::vector<Msn> msns(n);
    for (Msn &m : msns) {
        m.lead = r.U8();
        m.number = r.Fixed(Msn::kNumberWidth);
    }
    // The request's order differs from the reply's: here the value for value26 comes before the
    // one for byte25, while PhonePreferencesFrame writes byte25 first. Match fields by the
    // assignments below, not by position.
    const uint8_t pref1 = r.U8();
    const uint16_t pref2 = r.U16();
    const uint8_t pref3 = r.U8();
    const uint16_t pref4 = r.U16();
    const uint8_t pref5 = r.U8();
    const uint8_t pref6 = r.U8();
    r.End();
    auto &p = ctx.state.prefs;
    // Texts are not part of the request, so they are copied from the stored entry with the same
    // number. This has to precede the move below, which discards the old list. A number not stored
    // before starts with the default text, and stored numbers absent from the request are dropped.
    for (Msn &m : msns) {
        auto old = std::find_if(p.msns.begin(), p.msns.end(),
                                [&](const Msn &o) { return o.number == m.number; });
        if (old != p.msns.end()) m.text = old->text;
    }
    p.msns = std::move(msns);
    p.byte0 = pref1;
    p.value22 = pref2;
    p.byte24 = pref3;
    p.value26 = pref4;
    p.byte25 = pref5;
    p.byte28 = pref6;
    // Built from the updated state, so the reply also shows the kept texts and p.text, which this
    // request cannot change.
    ctx.Reply(PhonePreferencesFrame(p));
}

// Notices of types 8, 10 and 11 carry user id 0; the code field names the
// user concerned, so the other applications can tell which one it was.
void UserCreate(Context &ctx, Reader &r) {
    const std::string name = r.Bytes8();
    const uint8_t app = r.U8();
    r.End();
    ctx.session.app = app;
    // An empty name never reaches AddUser, so no user is added for it. The null result then stands
    // for two failures, which the reply tells apart by testing the name again: kInvalid if empty,
    // otherwise kFull.
    User *u = name.empty() ? nullptr : ctx.state.AddUser(name, app);
    if (u == nullptr) {
        ctx.Reply(FrameWriter(kEvent<"UserCreate">)
                      .U16(0)
                      .U16(name.empty() ? kInvalid : kFull)
                      .Str8(name)
                      .U8(app)
                      .Finish());
        return;
    }
    ctx.Reply(FrameWriter(kEvent<"UserCreate">).U16(u->id).U16(kOk).Str8(name).U8(app).Finish());
    ctx.sim.SendSameApp(app, ctx.session.id, UserCreatedNotice(*u));
}

// The count goes ahead of the entries, and an empty list is answered with a count of 0.
void UserList(Context &ctx, Reader &r) {
    r.End();
    FrameWriter w(kEvent<"UserList">);
    w.U16(static_cast<unsigned>(ctx.state.users.size()));
    for (const User &u : ctx.state.users) w.U16(u.id).Str8(u.name).U8(u.app);
    ctx.Reply(w.Finish());
}

void UserRemove(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    r.End();
    // RemoveUser hands back the removed user's app, which the reply and the notice still need once
    // the entry is gone. An empty result means that there was no such user.
    const std::optional<uint8_t> app = ctx.state.RemoveUser(userId);
    if (!app) {
        ctx.Reply(FrameWriter(kEvent<"UserRemove">).U16(userId).U16(kUnknownUser).U8(0).Finish());
        return;
    }
    ctx.Reply(FrameWriter(kEvent<"UserRemove">).U16(userId).U16(kOk).U8(*app).Finish());
    ctx.sim.SendSameApp(*app, ctx.session.id, UserRemovedNotice(userId, *app));
}

// An unknown user takes precedence over an empty name: if both apply, the code is kUnknownUser and
// the app is sent as 0. An empty name for an existing user gives kInvalid with that user's app,
// and the stored name stays.
void UserRename(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    const std::string name = r.Bytes8();
    r.End();
    User *u = ctx.state.FindUser(userId);
    if (u == nullptr || name.empty()) {
        ctx.Reply(FrameWriter(kEvent<"UserRename">)
                      .U16(userId)
                      .U16(u == nullptr ? kUnknownUser : kInvalid)
                      .Str8(name)
                      .U8(u == nullptr ? 0 : u->app)
                      .Finish());
        return;
    }
    u->name = name;
    ctx.Reply(
        FrameWriter(kEvent<"UserRename">).U16(userId).U16(kOk).Str8(name).U8(u->app).Finish());
    // Same field order as the reply, with other meanings: renaming user 5 replies with 5 and kOk,
    // while the notice carries 0 and 5.
    ctx.sim.SendSameApp(u->app, ctx.session.id,
                        FrameWriter(kEvent<"UserRename">, kClassNotice)
                            .U16(0)
                            .U16(userId)
                            .Str8(name)
                            .U8(u->app)
                            .Finish());
}

void UserGetName(Context &ctx, Reader &r) {
    const uint16_t userId = r.U16();
    r.End();
    const User *u = ctx.state.FindUser(userId);
    // Both outcomes share one layout; an unknown user gets an empty name after the code.
    ctx.Reply(FrameWriter(kEvent<"UserGetName">)
                  .U16(userId)
                  .U16(u ? kOk : kUnknownUser)
                  .Str8(u ? u->name : std::string())
                  .Finish());
}

}  // namespace

Bytes UserCreatedNotice(const User &u) {
    return FrameWriter(kEvent<"UserCreate">, kClassNotice)
        .U16(0)
        .U16(u.id)
        .Str8(u.name)
        .U8(u.app)
        .Finish();
}

// Takes plain values instead of a User, since UserRemove calls it after the entry has been
// removed.
Bytes UserRemovedNotice(uint16_t userId, uint8_t app) {
    return FrameWriter(kEvent<"UserRemove">, kClassNotice).U16(0).U16(userId).U8(app).Finish();
}

// The handlers above have internal linkage, so a new one is reachable from outside only once it is
// entered here.
void AddUserHandlers(HandlerTable &t) {
    Handle<"Register">(t, Register);
    Handle<"GetProfile">(t, GetProfile);
    Handle<"PhonePreferences">(t, PhonePrefs);
    Handle<"UserCreate">(t, UserCreate);
    Handle<"UserList">(t, UserList);
    Handle<"UserRemove">(t, UserRemove);
    Handle<"UserRename">(t, UserRename);
    Handle<"UserGetName">(t, UserGetName);
}

}  // namespace sim
