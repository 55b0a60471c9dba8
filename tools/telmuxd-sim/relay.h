// A stage between the server and the simulator's logic: the logic sends
// through it, the server reports to it, and everything it does not override
// is passed on unchanged. The capture tap and the test kit are relays.
#pragma once

#include <string>

#include "server.h"

namespace sim {

class Relay : public Transport, public Listener {
public:
    explicit Relay(Transport &out) : out_(out) {}
    void SetListener(Listener &in) { in_ = &in; }

    // Toward the sockets.
    bool Send(ConnId id, Bytes bytes) override { return out_.Send(id, std::move(bytes)); }
    void Close(ConnId id) override { out_.Close(id); }
    void Stop() override { out_.Stop(); }
    bool StallReads(ConnId id, std::chrono::milliseconds ms) override {
        return out_.StallReads(id, ms);
    }
    void StopListening() override { out_.StopListening(); }
    std::string Listen() override { return out_.Listen(); }
    ConnId Asking() const override { return out_.Asking(); }
    void Answer(ConnId id, const std::string &line) override { out_.Answer(id, line); }

    // From the sockets.
    void OnOpen(ConnId id) override { in_->OnOpen(id); }
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override { in_->OnFrame(id, frame); }
    void OnClose(ConnId id) override { in_->OnClose(id); }
    std::string OnControl(std::string_view line) override { return in_->OnControl(line); }
    int TimeoutMs() override { return in_->TimeoutMs(); }
    void OnTimer() override { in_->OnTimer(); }

protected:
    Transport &out_;
    Listener *in_ = nullptr;
};

}  // namespace sim
