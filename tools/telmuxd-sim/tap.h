// --capture: every frame between the loop and the simulator's logic, in both
// directions, written to a pcapng capture as it passes (tools/capture).
#pragma once

#include <memory>
#include <string>

#include "capture.h"
#include "log.h"
#include "relay.h"

namespace sim {

// Passes both sides on unchanged, writing each frame to the capture.
class CaptureTap : public Relay {
public:
    CaptureTap(Transport &out, const std::string &path, const Log &log);

    bool Send(ConnId id, Bytes bytes) override;
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override;

private:
    capture::Writer writer_;
};

}  // namespace sim
