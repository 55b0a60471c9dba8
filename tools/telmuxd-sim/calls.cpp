// Call setup and control: dial, answer, disconnect, hold, retrieve,
// conference, transfer, and the requests that are only accepted.
#include <algorithm>

#include "phonebook.h"
#include "sim.h"

namespace sim {
namespace {

// Answer codes of the dial.
constexpr uint16_t kDialOk = 0, kNoEntry = 1, kNoFreeCall = 2, kNoNumber = 3;

std::string Num(unsigned v) { return std::to_string(v); }

void CallRecord(FrameWriter &w, const Call *c) {
    if (c == nullptr) {
        w.U8(kNoCallId).U8(0).Str8("").U16(0).U16(0).Str16("");
        return;
    }
    w.U8(c->id).U8(static_cast<uint8_t>(c->state)).Str8(c->number).U16(c->source);
    w.U16(c->tam ? c->tamNumber : 0).Str16(c->name);
}

void Changed(Context &ctx, uint8_t progressValue) {
    ctx.sim.CallsChanged(ctx.session.line(), progressValue);
}

void NothingToDo(Context &ctx) { ctx.Reply(ProgressFrame(progress::kNoCall)); }

bool Ringing(const Call &c) { return c.incoming && c.state == CallState::kAlerting; }

void EndCalls(Context &ctx, const std::vector<uint8_t> &ids) {
    auto &calls = ctx.Calls();
    for (uint8_t id : ids) {
        auto it =
            std::find_if(calls.begin(), calls.end(), [id](const Call &c) { return c.id == id; });
        if (it == calls.end()) continue;
        if (it->tam) TamCallEnded(ctx);
        calls.erase(it);
    }
    for (Call &c : calls) c.conference = false;
}

// Two calls that are both set up (none ringing): conference and transfer.
bool TwoCalls(const std::vector<Call> &calls) {
    return calls.size() >= 2 && std::none_of(calls.begin(), calls.end(), Ringing);
}

// A dial request's fields: its three forms name the number in their own way.
struct DialRequest {
    std::string own;
    uint8_t b3 = 0, source = 0, endpoint = 0;
    std::string number;  // source 0: the number itself
    uint16_t entry = 0;  // sources 1 to 3: an entry of list source - 1
    uint8_t book = 0;    // source 4: a phone-book entry's number
    uint16_t entryId = 0, numberIndex = 0;
};

DialRequest ReadDial(Reader &r) {
    DialRequest d;
    d.own = r.Counted20();
    d.b3 = r.U8();
    d.source = r.U8();
    if (d.source == 0) {
        d.number = r.Bytes8();
    } else if (d.source <= 3) {
        d.entry = r.U16();
    } else if (d.source == 4) {
        d.book = r.U8();
        d.entryId = r.U16();
        d.numberIndex = r.U16();
    } else {
        throw BadRequest("number source " + Num(d.source));
    }
    d.endpoint = r.U8();
    r.U8();  // b6
    r.End();
    return d;
}

Bytes DialAnswer(uint8_t id, uint8_t endpoint, uint16_t code, uint8_t source) {
    return FrameWriter(kEvent<"Dial">).U8(id).U8(endpoint).U16(code).U8(source).Finish();
}

// A dial whose call cannot be carried (a phone-book number longer than a
// call's 255 bytes): no such entry.
Bytes DialFailed(std::span<const uint8_t> payload) {
    Reader r(payload);
    const DialRequest d = ReadDial(r);
    return DialAnswer(kNoCallId, d.endpoint, kNoEntry, d.source);
}

// The answer of a call control that finds nothing to act on.
Bytes NoCallAnswer(std::span<const uint8_t>) { return ProgressFrame(progress::kNoCall); }

void Dial(Context &ctx, Reader &r) {
    Session &s = ctx.session;
    const DialRequest d = ReadDial(r);
    const uint8_t source = d.source, endpoint = d.endpoint;
    std::string number, name;
    uint16_t code = kDialOk;
    if (source == 0) {
        number = d.number;
        if (number.empty()) code = kNoNumber;
    } else if (source <= 3) {
        const auto &list = ctx.state.lists[source - 1];
        if (d.entry < list.size()) {
            number = list[d.entry].number;
            name = list[d.entry].name;
        } else {
            code = kNoEntry;
        }
    } else if (const auto found = LookUpBookNumber(d.book, d.entryId, d.numberIndex)) {
        number = found->number;
        name = found->name;
    } else {
        code = kNoEntry;
    }
    ctx.sim.log().Info("conn " + Num(s.id) + ": dial '" + number + "' (own '" + d.own + "', b3 " +
                       Num(d.b3) + ", endpoint " + Num(endpoint) + ")");

    auto &calls = ctx.Calls();
    uint8_t id = kNoCallId;
    if (code == kDialOk && calls.size() >= Sim::kMaxCalls) code = kNoFreeCall;
    if (code == kDialOk && (id = ctx.sim.NewCallId()) == kNoCallId) code = kNoFreeCall;
    ctx.Reply(DialAnswer(id, endpoint, code, source));
    if (code != kDialOk) return;

    for (Call &c : calls)
        if (!Ringing(c)) c.state = CallState::kHeld;
    Call call;
    call.id = id;
    call.state = CallState::kDialling;
    call.number = number;
    call.source = source;
    if (auto tam = TamNumberOf(number)) {
        call.tam = true;
        call.tamNumber = *tam;
        call.name = "Answering machine";
    } else {
        call.name = name.empty() ? NameOf(ctx.state, number) : name;
    }
    calls.push_back(call);
    const LineKey line = s.line();
    ctx.sim.CallsChanged(line, progress::kDialling);
    // The simulated far end answers at once.
    if (!call.tam) ctx.sim.SendLine(line, ProgressFrame(progress::kAlerting));
    calls.back().state = CallState::kActive;
    ctx.sim.SendLine(line, ProgressFrame(progress::kConnected));
    if (call.tam)
        TamCallConnected(ctx);
    else
        RecordCall(ctx.sim, 0, number, call.name);
}

// Type 17 ends the active call (in a conference both), else the held one,
// else it turns a ringing call away.
void Disconnect(Context &ctx, Reader &r) {
    r.End();
    const auto &calls = ctx.Calls();
    std::vector<uint8_t> ids;
    for (const Call &c : calls)
        if (c.state != CallState::kHeld && !Ringing(c)) ids.push_back(c.id);
    for (const Call &c : calls)
        if (ids.empty() && c.state == CallState::kHeld) ids.push_back(c.id);
    if (ids.empty() && !calls.empty()) ids.push_back(calls[0].id);
    if (ids.empty()) return NothingToDo(ctx);
    EndCalls(ctx, ids);
    Changed(ctx, progress::kReleased);
}

void DisconnectCall(Context &ctx, Reader &r) {
    const uint8_t id = r.U8();
    r.End();
    const auto &calls = ctx.Calls();
    if (std::none_of(calls.begin(), calls.end(), [id](const Call &c) { return c.id == id; }))
        return NothingToDo(ctx);
    EndCalls(ctx, {id});
    Changed(ctx, progress::kReleased);
}

void Hold(Context &ctx, Reader &r) {
    r.End();
    bool any = false;
    for (Call &c : ctx.Calls())
        if (c.state != CallState::kHeld && !Ringing(c)) {
            c.state = CallState::kHeld;
            any = true;
        }
    if (!any) return NothingToDo(ctx);
    Changed(ctx, progress::kHeld);
}

// Takes back a held call; an active single call goes on hold in its place.
// A held conference comes back whole.
void Retrieve(Context &ctx, Reader &r) {
    r.End();
    auto &calls = ctx.Calls();
    auto held = std::find_if(calls.begin(), calls.end(),
                             [](const Call &c) { return c.state == CallState::kHeld; });
    if (held == calls.end()) return NothingToDo(ctx);
    if (held->conference) {
        for (Call &c : calls) c.state = CallState::kActive;
    } else {
        for (Call &c : calls)
            if (!Ringing(c)) c.state = CallState::kHeld;
        held->state = CallState::kActive;
    }
    Changed(ctx, progress::kRetrieved);
}

void Conference(Context &ctx, Reader &r) {
    const uint8_t value = r.U8();
    r.End();
    auto &calls = ctx.Calls();
    if (!TwoCalls(calls)) return NothingToDo(ctx);
    ctx.sim.log().Info("conn " + Num(ctx.session.id) + ": conference (value " + Num(value) + ")");
    for (Call &c : calls) {
        c.state = CallState::kActive;
        c.conference = true;
    }
    Changed(ctx, progress::kConference);
}

// Connects the two calls with each other; both leave this line.
void Transfer(Context &ctx, Reader &r) {
    r.End();
    auto &calls = ctx.Calls();
    if (!TwoCalls(calls)) return NothingToDo(ctx);
    EndCalls(ctx, {calls[0].id, calls[1].id});
    Changed(ctx, progress::kTransferred);
}

void CallProgress(Context &ctx, Reader &r) {
    const uint8_t value = r.U8();
    r.End();
    ctx.Reply(ProgressFrame(value));
}

// Types 18 and 22 share a layout (a 16-bit value, the endpoint, a byte),
// which is only logged.
void LogConnectFields(Context &ctx, Reader &r) {
    const uint16_t w = r.U16();
    const uint8_t endpoint = r.U8();
    const uint8_t b = r.U8();
    r.End();
    ctx.sim.log().Info("conn " + Num(ctx.session.id) + ": " + MessageName(ctx.type) + " w " +
                       Num(w) + ", endpoint " + Num(endpoint) + ", b " + Num(b));
}

// Answers the line's ringing call: the first answer wins, a later one finds
// nothing to answer. A call that was active goes on hold.
void ConnectResp(Context &ctx, Reader &r) {
    LogConnectFields(ctx, r);
    auto &calls = ctx.Calls();
    auto ringing = std::find_if(calls.begin(), calls.end(), Ringing);
    if (ringing == calls.end()) return NothingToDo(ctx);
    for (Call &c : calls)
        if (!Ringing(c)) c.state = CallState::kHeld;
    ringing->state = CallState::kActive;
    const std::string number = ringing->number, name = ringing->name;
    Changed(ctx, progress::kConnected);
    RecordCall(ctx.sim, 2, number, name);
}

void Snoop(Context &ctx, Reader &r) {
    const std::string s1 = r.Fixed(20);
    const std::string s2 = r.Fixed(20);
    const uint8_t b = r.U8();
    r.Skip(4);  // unused tail of the request
    r.End();
    ctx.sim.log().Info("conn " + Num(ctx.session.id) + ": snoop '" + s1 + "' '" + s2 + "' b " +
                       Num(b));
    ctx.Reply(FrameWriter(kEvent<"Snoop">).U16(b).Finish());
}

void Signal(Context &ctx, Reader &r) {
    const std::string s1 = r.Bytes8();
    const std::string s2 = r.Bytes8();
    const std::string s3 = r.Bytes8();
    const uint8_t b5 = r.U8(), b6 = r.U8(), b7 = r.U8();
    r.End();
    ctx.sim.log().Info("conn " + Num(ctx.session.id) + ": signal '" + s1 + "' '" + s2 + "' '" + s3 +
                       "' " + Num(b5) + " " + Num(b6) + " " + Num(b7));
}

}  // namespace

Call *ActiveCall(std::vector<Call> &calls) {
    for (Call &c : calls)
        if (c.state != CallState::kHeld && !Ringing(c)) return &c;
    return nullptr;
}

Bytes CallInfoFrame(const std::vector<Call> &calls, uint8_t endpoint) {
    const Call *first = calls.empty() ? nullptr : &calls[0];
    const Call *second = calls.size() < 2 ? nullptr : &calls[1];
    const bool conference = second != nullptr && first->conference && second->conference;
    FrameWriter w(kEvent<"CallInfo">);
    w.U8(static_cast<unsigned>(calls.size())).U8(endpoint).U16(0);
    CallRecord(w, first);
    CallRecord(w, second);
    w.U8(conference ? 1 : 0).Str8(conference ? "conference" : "");
    return w.Finish();
}

// The caller's number is the event text and record 1's short text, the
// name record 1's long text; record 1's param1 and the tail value carry the
// call id, the first tail byte the connection's endpoint.
Bytes ConnectIndFrame(const Call &c, uint8_t endpoint) {
    FrameWriter w(kEvent<"ConnectInd">);
    w.Str8(c.number).Str8(c.number).Str8("");
    w.U16(c.id).U16(0).U16(0).U16(0);
    w.Str16(c.name).Str16("");
    w.U8(0).U8(endpoint).U16(c.id).U8(0);
    return w.Finish();
}

Bytes ProgressFrame(uint8_t value) {
    return FrameWriter(kEvent<"CallProgress">).U8(value).Finish();
}

void AddCallHandlers(HandlerTable &t) {
    Handle<"Dial">(t, Dial, DialFailed);
    Handle<"Disconnect">(t, Disconnect, NoCallAnswer);
    Handle<"ConnectResp">(t, ConnectResp, NoCallAnswer);
    Handle<"CallProgress">(t, CallProgress);
    Handle<"VoiceDataResp">(t, LogConnectFields);
    Handle<"Snoop">(t, Snoop);
    Handle<"Hold">(t, Hold, NoCallAnswer);
    Handle<"Retrieve">(t, Retrieve, NoCallAnswer);
    Handle<"Conference">(t, Conference, NoCallAnswer);
    Handle<"Transfer">(t, Transfer, NoCallAnswer);
    Handle<"DisconnectCall">(t, DisconnectCall, NoCallAnswer);
    Handle<"Signal">(t, Signal);
}

}  // namespace sim
