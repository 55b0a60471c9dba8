// The simulated daemon's logic: one session per application connection,
// the shared state, and a table of request handlers by message type.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frames.h"
#include "log.h"
#include "server.h"
#include "state.h"

namespace sim {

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
};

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
    std::vector<Call> calls;  // at most two: first and second call
    TamSession tam;
};

class Sim;

struct Context {
    Sim &sim;
    State &state;
    Session &session;
    uint8_t type;
    void Reply(Bytes frame);
};

// A handler reads its whole request first (Reader::End) and only then
// changes the state and answers, so a bad request changes nothing.
using Handler = void (*)(Context &, Reader &);
using HandlerTable = std::array<Handler, 256>;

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
    // A call id not used by any connection.
    uint8_t NewCallId();

private:
    Transport &transport_;
    const Log &log_;
    State state_;
    std::map<ConnId, Session> sessions_;
    HandlerTable handlers_{};
    uint8_t lastCallId_ = 0;
};

// Handler families.
void AddUserHandlers(HandlerTable &t);
void AddCallHandlers(HandlerTable &t);
void AddListHandlers(HandlerTable &t);
void AddSettingHandlers(HandlerTable &t);
void AddTamHandlers(HandlerTable &t);

// Shared between families.
Bytes ListInfoFrame(const State &s, int list, uint8_t cls);
// Records a dialled number in list 0 and tells every connection.
void RecordDialled(Context &ctx, const std::string &number, const std::string &name);
// Finds a name for a number in the call lists.
std::string NameOf(const State &s, const std::string &number);
// The answering machine's dial string "**6<nn>ZEBTAMMINI"; its number.
std::optional<uint8_t> TamNumberOf(std::string_view dialled);
void TamCallConnected(Context &ctx);
void TamCallEnded(Context &ctx);
// Type-101 data while the active call is the answering machine.
void TamCommand(Context &ctx, std::span<const uint8_t> data);
Call *ActiveCall(Session &s);

}  // namespace sim
