// --capture: every frame between the loop and the simulator's logic, in both
// directions, written to a pcapng capture as it passes (tools/capture).
#pragma once

#include <memory>
#include <string>

#include "capture.h"
#include "log.h"
#include "server.h"

namespace sim {

// Sits between the server and the simulator: the simulator sends through it,
// the server reports to it; both sides are passed on unchanged.
class CaptureTap : public Transport, public Listener {
public:
    CaptureTap(Transport &out, const std::string &path, const Log &log);
    void SetListener(Listener &in) { in_ = &in; }

    bool Send(ConnId id, Bytes bytes) override;
    void Close(ConnId id) override { out_.Close(id); }
    void Stop() override { out_.Stop(); }
    bool StallReads(ConnId id, std::chrono::milliseconds ms) override {
        return out_.StallReads(id, ms);
    }
    void StopListening() override { out_.StopListening(); }
    std::string Listen() override { return out_.Listen(); }
    ConnId Asking() const override { return out_.Asking(); }
    void Answer(ConnId id, const std::string &line) override { out_.Answer(id, line); }

    void OnOpen(ConnId id) override { in_->OnOpen(id); }
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override;
    void OnClose(ConnId id) override { in_->OnClose(id); }
    std::string OnControl(std::string_view line) override { return in_->OnControl(line); }
    int TimeoutMs() override { return in_->TimeoutMs(); }
    void OnTimer() override { in_->OnTimer(); }

private:
    Transport &out_;
    Listener *in_ = nullptr;
    capture::Writer writer_;
};

}  // namespace sim
