// The simulated daemon's logic: one session per application connection,
// the shared state, and a table of request handlers by message type.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frames.h"
#include "log.h"
#include "protocol/messages.h"
#include "server.h"
#include "state.h"

namespace sim {

// Also the `kind` byte of the type-20 records. An incoming call rings in
// kAlerting until a connection of its application answers it.
enum class CallState : uint8_t { kDialling = 1, kAlerting = 2, kActive = 3, kHeld = 4 };

// Progress bytes of the type-21 events.
namespace progress {
inline constexpr uint8_t kDialling = 1, kAlerting = 2, kConnected = 3, kHeld = 4, kRetrieved = 5,
                         kReleased = 6, kConference = 7, kTransferred = 8, kNoCall = 0xff;
}

inline constexpr uint8_t kNoCallId = 0xff;

struct Call {
    uint8_t id = kNoCallId;
    CallState state = CallState::kDialling;
    std::string number;
    std::string name;
    uint8_t source = 0;  // number source byte of the dial
    bool tam = false;    // a call to the answering machine
    uint8_t tamNumber = 0;
    bool conference = false;
    bool incoming = false;  // placed by the far end (ring)
};

// Calls belong to the simulated line of an application, not to the socket
// that asked: they outlive it, and any connection of that application acts
// on them. A connection that has not named its application yet has a line
// of its own, which ends with it.
using LineKey = uint32_t;
inline constexpr LineKey kPrivateLine = 0x100;  // + connection id

struct TamSession {
    bool recording = false;
    uint8_t recordingPrompt = 0;
    std::size_t recordedBytes = 0;
};

struct Session {
    ConnId id = 0;
    std::optional<uint8_t> app;  // unknown until register or user create
    std::optional<uint16_t> userId;
    uint8_t endpoint = 0;
    bool registered = false;  // a register request for a known user
    TamSession tam;

    LineKey line() const { return app ? *app : kPrivateLine + id; }
};

class Sim;
class TestKit;

struct Context {
    Sim &sim;
    State &state;
    Session &session;
    uint8_t type;
    void Reply(Bytes frame);
    // The calls of the asker's application.
    std::vector<Call> &Calls();
};

// A handler reads its whole request first (Reader::End) and only then
// changes the state and answers, so a bad request changes nothing. It runs
// all or nothing (Sim::AllOrNothing): when it throws, nothing it changed or
// sent stays, and the asker gets the request's failure answer, if the
// request has one: built from its payload, the answer the daemon gives for
// a request it cannot carry out (a dial's "no such entry").
using Handler = void (*)(Context &, Reader &);
using FailureAnswer = Bytes (*)(std::span<const uint8_t> payload);
struct Handling {
    Handler run = nullptr;
    FailureAnswer failed = nullptr;
};
using HandlerTable = std::array<Handling, 256>;

// Handles every request the message list names N (the call lists' requests
// have a row per list); a name the list lacks does not compile.
template <libctel::msg::FixedString N>
void Handle(HandlerTable &t, Handler h, FailureAnswer failed = nullptr) {
    static_assert(libctel::msg::RowsNamed(libctel::msg::kRequests, N.View()) != 0,
                  "the list has no request of this name");
    for (uint8_t type : libctel::msg::kRequestTypes<N>) t[type] = {h, failed};
}

// The type of the event named N, for the frames the simulator sends.
using libctel::msg::kEvent;

class Sim : public Listener {
public:
    static constexpr std::size_t kMaxCalls = 2;

    Sim(Transport &transport, const Log &log, State state);

    void OnOpen(ConnId id) override;
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override;
    void OnClose(ConnId id) override;
    std::string OnControl(std::string_view line) override;

    State &state() { return state_; }
    const Log &log() const { return log_; }

    void SendTo(ConnId id, Bytes frame);
    void SendAll(const Bytes &frame);
    // To every connection of application app except one.
    void SendSameApp(uint8_t app, ConnId except, const Bytes &frame);
    // To every connection on a line.
    void SendLine(LineKey line, const Bytes &frame);
    // The line's calls as type 20, then a progress event, to its connections.
    void CallsChanged(LineKey line, uint8_t progressValue);
    std::vector<Call> &Calls(LineKey line) { return lines_[line]; }
    // A call id not used on any line.
    uint8_t NewCallId();
    // The line and call of a call id; false when no line has it.
    bool FindCall(uint8_t callId, LineKey &line, std::size_t &index);
    // After a register request for a known user: the calls of the
    // application come over from the connection's private line, and the
    // connection learns the line's ringing calls (18) and its calls (20),
    // before the register answer.
    void Registered(Session &s, std::optional<uint8_t> oldApp);
    const std::map<ConnId, Session> &sessions() const { return sessions_; }
    const std::map<LineKey, std::vector<Call>> &lines() const { return lines_; }
    // Control commands work on the state and the lines (control_commands.cpp).
    Transport &transport() { return transport_; }
    // Back to the starting state: the lines end, connections stay.
    void Reset();
    // Called once, at the first register request of any connection.
    void OnFirstRegistration(std::function<void()> f) { firstRegistration_ = std::move(f); }
    // The faults, restart and request log of the test kit (faults.h).
    void SetKit(TestKit &kit) { kit_ = &kit; }
    TestKit *kit() const { return kit_; }

    // Runs f, a request's handler or a control command, as one step, all or
    // nothing: the frames it sends go out once it returns; when it throws
    // (a frame it cannot build, a text the state cannot keep), the state,
    // the sessions and the lines are as before, none of its frames goes
    // out, and the exception goes on to the one place that answers it
    // (OnFrame for requests, RunControl for control and scenario commands).
    template <class F>
    void AllOrNothing(F &&f);

private:
    // Sends a frame, or holds it while a step runs.
    void Out(ConnId id, Bytes frame);

    struct Saved {
        State state;
        std::map<ConnId, Session> sessions;
        std::map<LineKey, std::vector<Call>> lines;
        uint8_t lastCallId;
    };

    Transport &transport_;
    const Log &log_;
    State state_;
    const State initial_;
    std::map<ConnId, Session> sessions_;
    std::map<LineKey, std::vector<Call>> lines_;
    HandlerTable handlers_{};
    uint8_t lastCallId_ = 0;
    std::function<void()> firstRegistration_;
    bool anyRegistered_ = false;
    // The frames of the step that runs (AllOrNothing); none outside one.
    std::optional<std::vector<std::pair<ConnId, Bytes>>> held_;
    TestKit *kit_ = nullptr;
};

template <class F>
void Sim::AllOrNothing(F &&f) {
    if (held_) return f();  // a step within a step is part of it
    Saved saved{state_, sessions_, lines_, lastCallId_};
    held_.emplace();
    try {
        f();
    } catch (...) {
        state_ = std::move(saved.state);
        sessions_ = std::move(saved.sessions);
        lines_ = std::move(saved.lines);
        lastCallId_ = saved.lastCallId;
        held_.reset();
        throw;
    }
    std::vector<std::pair<ConnId, Bytes>> frames = std::move(*held_);
    held_.reset();
    for (auto &[id, frame] : frames) transport_.Send(id, std::move(frame));
}

// Handler families.
void AddUserHandlers(HandlerTable &t);
void AddCallHandlers(HandlerTable &t);
void AddListHandlers(HandlerTable &t);
void AddSettingHandlers(HandlerTable &t);
void AddTamHandlers(HandlerTable &t);

// Shared between families.
// User notices (types 8 and 10) for the other connections of the user's
// application; the code field names the user.
Bytes UserCreatedNotice(const User &u);
Bytes UserRemovedNotice(uint16_t userId, uint8_t app);
Bytes ListInfoFrame(const State &s, int list, uint8_t cls);
// The account list (type 114) and the feed list (116): their size grows
// with the state's, so a data file is checked against them too.
Bytes MailAccountsFrame(const State &s);
Bytes FeedsFrame(const State &s);
// Records a call in list 0 (dialled), 1 (missed) or 2 (received), dated
// now, and tells every connection.
void RecordCall(Sim &sim, int list, const std::string &number, const std::string &name);
// Finds a name for a number in the call lists.
std::string NameOf(const State &s, const std::string &number);
// The answering machine's dial string "**6<nn>ZEBTAMMINI"; its number.
std::optional<uint8_t> TamNumberOf(std::string_view dialled);
void TamCallConnected(Context &ctx);
void TamCallEnded(Context &ctx);
// Type 98, the machine's status (also sent to everyone for a new message).
Bytes TamStatusFrame(const Tam &t);
// Type-101 data while the active call is the answering machine.
void TamCommand(Context &ctx, std::span<const uint8_t> data);
// The first call that is neither held nor ringing.
Call *ActiveCall(std::vector<Call> &calls);
// Type 20: a line's two calls; an empty slot has call id 0xff.
Bytes CallInfoFrame(const std::vector<Call> &calls, uint8_t endpoint);
// Type 18, the connect indication of a ringing call.
Bytes ConnectIndFrame(const Call &c, uint8_t endpoint);
Bytes ProgressFrame(uint8_t value);

}  // namespace sim
