// The answering machine: reached by dialling "**6<nn>ZEBTAMMINI" and driven
// with command strings sent as user-to-user data; it answers with menus,
// dated message texts, voice data and short texts.
#include <algorithm>
#include <charconv>

#include "common/counted.h"
#include "sim.h"

namespace sim {
namespace {

constexpr std::string_view kDialPrefix = "**6";
constexpr std::string_view kDialSuffix = "ZEBTAMMINI";
// A letter's position is the announcement's index in Tam::prompts and its value in activePrompt,
// so the order has to match theirs.
constexpr char kPromptLetters[] = "ARE";

constexpr uint16_t kMainMenu = 1, kMessagesMenu = 2, kAnnouncementsMenu = 3;
constexpr std::size_t kVoiceChunk = 160, kVoiceChunks = 3;

std::size_t FreshCount(const Tam &t) {
    return static_cast<std::size_t>(std::count_if(t.messages.begin(), t.messages.end(),
                                                  [](const TamMessage &m) { return m.fresh; }));
}

void Text(Context &ctx, std::string_view text) {
    ctx.Reply(FrameWriter(kEvent<"Text">).Str16(text).Finish());
}

// Writes the menu id, a title, the entries joined by newlines, and two bytes: new and total
// messages, or for the announcements the active one and a bit mask of those recorded.
void Menu(Context &ctx, uint16_t id) {
    const Tam &t = ctx.state.tam;
    FrameWriter w(kEvent<"Menu">);
    w.U16(id);
    switch (id) {
        case kMainMenu:
            w.Str8("Hauptmen\xFC").Str8("Messages\nNew messages\nAnnouncements\nOn/off");
            w.U8(static_cast<unsigned>(FreshCount(t))).U8(static_cast<unsigned>(t.messages.size()));
            break;
        case kMessagesMenu:
            w.Str8("Messages").Str8("Play\nDelete\nDelete heard\nBack");
            w.U8(static_cast<unsigned>(FreshCount(t))).U8(static_cast<unsigned>(t.messages.size()));
            break;
        default: {
            std::string items;
            unsigned recorded = 0;
            for (int i = 0; i < 3; ++i) {
                if (i) items += '\n';
                items += kPromptLetters[i];
                items += t.prompts[i] ? " recorded" : " empty";
                // Bit i stands for letter i: with A and R recorded and E empty the mask is 1 + 2 =
                // 3.
                recorded |= t.prompts[i] ? 1u << i : 0u;
            }
            w.Str8("Announcements").Str8(items).U8(t.activePrompt).U8(recorded);
            break;
        }
    }
    ctx.Reply(w.Finish());
}

// Makes up sound from the seed, so the same message or announcement gives the same bytes each
// time. Seed 1 starts the first chunk with 0x55 ^ 31 = 0x4a and the second with 0x55 ^ 38 = 0x73.
// Each chunk is announced by a length byte of 160, and a length of 0 closes the series.
void Voice(Context &ctx, unsigned seed) {
    for (std::size_t k = 0; k < kVoiceChunks; ++k) {
        Bytes chunk(kVoiceChunk);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<uint8_t>(0x55 ^ (seed * 31 + k * 7 + i));
        ctx.Reply(FrameWriter(kEvent<"VoiceData">).U8(kVoiceChunk).Raw(chunk).Finish());
    }
    ctx.Reply(FrameWriter(kEvent<"VoiceData">).U8(0).Finish());  // end of the voice data
}

// One dated text (type 99) per message: id, new flag, count listed,
// machine number, date and time, length in seconds, caller.
void MessageList(Context &ctx, bool freshOnly) {
    const Tam &t = ctx.state.tam;
    // Needs an active call; UserUserData makes sure of one before it passes a command on.
    const uint8_t tamNumber = ActiveCall(ctx.Calls())->tamNumber;
    std::vector<const TamMessage *> shown;
    for (const TamMessage &m : t.messages)
        if (!freshOnly || m.fresh) shown.push_back(&m);
    if (shown.empty()) Text(ctx, "No messages");
    for (const TamMessage *m : shown) {
        const CallTime &c = m->time;
        // The count is of messages listed, not held: with three held and two of them new, MR sends
        // two texts that each say 2.
        ctx.Reply(FrameWriter(kEvent<"DatedText">)
                      .U16(m->id)
                      .U8(m->fresh ? 1 : 0)
                      .U16(static_cast<unsigned>(shown.size()))
                      .U8(tamNumber)
                      .U16(c.year)
                      .U8(c.month)
                      .U8(c.day)
                      .U8(c.hour)
                      .U8(c.minute)
                      .U16(c.span)
                      .Str8(m->caller)
                      .Finish());
    }
    Menu(ctx, kMessagesMenu);
}

std::optional<long> ParseNumber(std::string_view s) {
    long v = 0;
    // from_chars stops at the first character that does not fit, so the end is compared too: "12a"
    // is refused, as are empty text and values too big for a long. A leading minus is accepted.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

TamMessage *FindMessage(Tam &t, std::optional<long> id) {
    if (!id) return nullptr;
    // Compared as long, so 65537 finds nothing instead of wrapping to message 1.
    auto it = std::find_if(t.messages.begin(), t.messages.end(),
                           [&](const TamMessage &m) { return m.id == *id; });
    return it == t.messages.end() ? nullptr : &*it;
}

int PromptOf(char letter) {
    for (int i = 0; i < 3; ++i)
        if (kPromptLetters[i] == letter) return i;
    return -1;
}

std::string PromptName(int p) { return std::string("Announcement ") + kPromptLetters[p]; }

// Commands on an announcement: "VP<L><n>", "PVP<L><n>", "DVP<L>", "RVP<L>".
void PromptCommand(Context &ctx, std::string_view verb, std::string_view rest) {
    Tam &t = ctx.state.tam;
    const int p = rest.empty() ? -1 : PromptOf(rest[0]);
    const std::string_view arg = rest.empty() ? rest : rest.substr(1);
    const bool wantsNumber = verb == "VP" || verb == "PVP";
    // VP and PVP must have a number after the letter, DVP and RVP nothing. For "VPR1" rest is
    // "R1", p is 1 and arg is "1"; the number is checked for form and not used further.
    if (p < 0 || (wantsNumber ? !ParseNumber(arg) : !arg.empty())) {
        Text(ctx, "Unknown announcement");
        return;
    }
    if (verb == "VP") {
        t.activePrompt = static_cast<uint8_t>(p);
        Text(ctx, PromptName(p) + " active");
    } else if (verb == "PVP") {
        if (!t.prompts[p]) {
            Text(ctx, PromptName(p) + " not recorded");
        } else {
            Voice(ctx, 100 + static_cast<unsigned>(p));
        }
    } else if (verb == "DVP") {
        t.prompts[p] = false;
        Text(ctx, PromptName(p) + " deleted");
    } else {  // RVP
        // The recording belongs to this connection's session, and data that is no command now
        // counts towards it. The menu follows only after ER, so this branch returns early.
        ctx.session.tam = {true, static_cast<uint8_t>(p), 0};
        Text(ctx, "Recording " + PromptName(p));
        return;
    }
    Menu(ctx, kAnnouncementsMenu);
}

void Command(Context &ctx, std::string_view body) {
    Tam &t = ctx.state.tam;
    TamSession &session = ctx.session.tam;
    auto starts = [&](std::string_view p) { return body.substr(0, p.size()) == p; };

    if (body == "EP") return Menu(ctx, kMainMenu);
    if (body == "MA") return MessageList(ctx, false);
    if (body == "MR") return MessageList(ctx, true);
    if (body == "ET" || body == "DT") {
        t.enabled = body == "ET";
        Text(ctx, t.enabled ? "Answering machine on" : "Answering machine off");
        return Menu(ctx, kMainMenu);
    }
    if (body == "ER") {
        if (!session.recording) return Text(ctx, "Not recording");
        // Only here does the announcement become recorded; a session cleared by TamCallEnded
        // before this leaves prompts as it was.
        t.prompts[session.recordingPrompt] = true;
        Text(ctx, PromptName(session.recordingPrompt) + " recorded (" +
                      libctel::Counted(session.recordedBytes, "byte") + ")");
        // Cleared after the text, which still needs the announcement and the byte count.
        session = {};
        return Menu(ctx, kAnnouncementsMenu);
    }
    if (body == "DMO") {
        const std::size_t before = t.messages.size();
        std::erase_if(t.messages, [](const TamMessage &m) { return !m.fresh; });
        Text(ctx, std::to_string(before - t.messages.size()) + " messages deleted");
        return Menu(ctx, kMessagesMenu);
    }
    if (starts("PM") || starts("DM")) {
        const auto id = ParseNumber(body.substr(2));
        TamMessage *m = FindMessage(t, id);
        if (m == nullptr) {
            Text(ctx, "No message " + std::string(body.substr(2)));
            return Menu(ctx, kMessagesMenu);
        }
        if (starts("PM")) {
            // From here on the message counts as heard: MR leaves it out and DMO deletes it.
            m->fresh = false;
            Text(ctx, "Message " + std::to_string(m->id) + " from " + m->caller);
            Voice(ctx, m->id);
        } else {
            // erase_if moves or destroys what m points to, so the id is copied first and m is not
            // used afterwards.
            const uint16_t gone = m->id;
            std::erase_if(t.messages, [gone](const TamMessage &x) { return x.id == gone; });
            Text(ctx, "Message " + std::to_string(gone) + " deleted");
        }
        return Menu(ctx, kMessagesMenu);
    }
    for (std::string_view verb : {"PVP", "DVP", "RVP", "VP"})
        if (starts(verb)) return PromptCommand(ctx, verb, body.substr(verb.size()));
    Text(ctx, "Unknown command");
}

void UserUserData(Context &ctx, Reader &r) {
    const Bytes data = r.Bytes16();
    r.End();
    // The call is the application's, so any of its connections can drive the machine, while each
    // keeps its own recording. Data with no such call is logged and gets no answer.
    const Call *c = ActiveCall(ctx.Calls());
    if (c == nullptr || !c->tam) {
        ctx.sim.log().Info("conn " + std::to_string(ctx.session.id) + ": " +
                           std::to_string(data.size()) +
                           " bytes of user-to-user data with no answering-machine call");
        return;
    }
    TamCommand(ctx, data);
}

void GlobalStatus(Context &ctx, Reader &r) {
    r.End();
    ctx.Reply(TamStatusFrame(ctx.state.tam));
}

}  // namespace

std::optional<uint8_t> TamNumberOf(std::string_view dialled) {
    // At least one digit must stand between prefix and suffix, so more than 3 + 10 characters are
    // needed. This also keeps the subtraction below from going under zero.
    if (dialled.size() <= kDialPrefix.size() + kDialSuffix.size()) return std::nullopt;
    if (!dialled.starts_with(kDialPrefix) || !dialled.ends_with(kDialSuffix)) return std::nullopt;
    const std::string_view digits = dialled.substr(
        kDialPrefix.size(), dialled.size() - kDialPrefix.size() - kDialSuffix.size());
    // Checked here because ParseNumber alone would let a minus sign through.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto n = ParseNumber(digits);
    if (!n) return std::nullopt;
    // Keeps the low byte: "**612ZEBTAMMINI" gives 12, and the digits 300 give 300 - 256 = 44.
    return static_cast<uint8_t>(*n & 0xff);
}

void TamCallConnected(Context &ctx) {
    // Drops a recording left from an earlier call, so its byte count cannot run on into this one.
    ctx.session.tam = {};
    Menu(ctx, kMainMenu);
}

void TamCallEnded(Context &ctx) { ctx.session.tam = {}; }

// Byte record: machine on, messages, new, heard, active announcement, the
// three announcements recorded.
Bytes TamStatusFrame(const Tam &t) {
    // Heard messages are what remains after the new ones. The demo state gives the bytes 0, 1, 3,
    // 2, 1, 0, 1, 1, 0.
    const std::size_t fresh = FreshCount(t);
    return FrameWriter(kEvent<"ByteRecord">)
        .U8(0)
        .U8(t.enabled ? 1 : 0)
        .U8(static_cast<unsigned>(t.messages.size()))
        .U8(static_cast<unsigned>(fresh))
        .U8(static_cast<unsigned>(t.messages.size() - fresh))
        .U8(t.activePrompt)
        .U8(t.prompts[0])
        .U8(t.prompts[1])
        .U8(t.prompts[2])
        .Finish();
}

void TamCommand(Context &ctx, std::span<const uint8_t> data) {
    const std::string_view s(reinterpret_cast<const char *>(data.data()), data.size());
    // Tested before the recording branch, since ER has to get through to end a recording. "*VPR1#"
    // leaves the body "VPR1", and "*#" an empty one, which Command answers as unknown.
    if (s.size() >= 2 && s.front() == '*' && s.back() == '#') {
        ctx.sim.log().Info("conn " + std::to_string(ctx.session.id) +
                           ": answering machine command '" + std::string(s) + "'");
        Command(ctx, s.substr(1, s.size() - 2));
        return;
    }
    // Anything else is sound for the announcement being recorded.
    if (ctx.session.tam.recording) {
        // Just the length is kept, for the text that answers ER; the sound itself is dropped.
        ctx.session.tam.recordedBytes += data.size();
        return;
    }
    Text(ctx, "Unknown command");
}

// Neither request has a failure answer, so when its handler throws, OnFrame logs it and sends the
// asker nothing.
void AddTamHandlers(HandlerTable &t) {
    Handle<"UserUser">(t, UserUserData);
    Handle<"TamGetGlobalStatus">(t, GlobalStatus);
}

}  // namespace sim
