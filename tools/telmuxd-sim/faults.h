// The simulator as a test kit: faults on purpose in the replies to chosen
// requests, a stalled reader, a daemon restart, and what the applications
// sent (`requests`, `expect`). The kit sits between the simulator's logic
// and the sockets, as the capture tap does: it sees each request before the
// logic does and each frame the logic sends, so the handlers know nothing
// of faults.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frames.h"
#include "log.h"
#include "relay.h"
#include "request_log.h"

namespace sim {

class Sim;

struct Fault {
    enum Kind : uint8_t { kDrop, kDelay, kDuplicate, kCorrupt } kind = kDrop;
    enum Damage : uint8_t { kShort, kClass, kCut } damage = kShort;
    std::string request;     // as given: "UserList" or "9"
    std::bitset<256> types;  // every type of that name
    std::chrono::milliseconds delay{0};
    std::optional<uint64_t> left;  // requests still to act on; none: until cleared
    // As the command that sets it, with the requests left: "delay 9 250 2".
    std::string Text() const;
};

// A class byte the library drops without a word.
inline constexpr uint8_t kUnknownClass = 0x82;

// Where an answer that comes later goes.
using Answered = std::function<void(const std::string &)>;

class TestKit : public Relay {
public:
    using Clock = std::chrono::steady_clock;

    TestKit(Transport &out, const Log &log) : Relay(out), log_(log) {}
    void Attach(Sim &sim, Listener &in) {
        sim_ = &sim;
        SetListener(in);
    }

    // Toward the sockets: the replies to a request a fault acts on change.
    bool Send(ConnId id, Bytes bytes) override;

    // From the sockets.
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override;
    void OnClose(ConnId id) override;
    std::string OnControl(std::string_view line) override;
    int TimeoutMs() override;
    void OnTimer() override;

    // The commands (kit_commands.cpp); each returns its answer line, or ""
    // when it answers later: the caller then names where with Later.
    std::string SetFault(Fault f);
    std::string Faults() const;
    std::string ClearFaults();
    std::string Stall(ConnId id, std::chrono::milliseconds ms);
    std::string Restart(bool reset, std::chrono::milliseconds pause);
    std::string Requests(const Target &t, bool json) const;
    std::string Expect(Expectation e, std::chrono::milliseconds within);
    // The reset command: expectations count from the requests after it.
    void Reset() { log_requests_.Restart(); }
    // Where the answer of the command that just answered "" goes.
    void Later(Answered done);

private:
    struct Held {
        Clock::time_point due;
        Bytes frame;
    };
    struct Wait {
        std::optional<Expectation> expect;  // none: a restart's pause
        Clock::time_point deadline;
        std::string what;  // for the error answer
        Answered done;
    };

    void Act(const Fault &f, ConnId id, Bytes bytes);
    void EndWait(std::size_t i, const std::string &answer);
    std::string ListenAgain();

    const Log &log_;
    Sim *sim_ = nullptr;
    std::vector<Fault> faults_;
    std::map<ConnId, Clock::time_point> stalls_;
    // While a request is handled: its connection and the fault that acts
    // on its replies.
    std::optional<ConnId> asker_;
    std::optional<Fault> acting_;
    bool actingEnds_ = false;  // its COUNT is used up
    std::size_t acted_ = 0;    // frames of the request it acted on
    std::map<ConnId, std::deque<Held>> delayed_;
    RequestLog log_requests_;
    std::vector<Wait> waits_;
    bool restarting_ = false;
};

}  // namespace sim
