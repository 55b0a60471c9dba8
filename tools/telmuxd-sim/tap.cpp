#include "tap.h"

namespace sim {

CaptureTap::CaptureTap(Transport &out, const std::string &path, const Log &log)
    : Relay(out), writer_(path, "telmuxd-sim", [&log](const std::string &e) { log.Error(e); }) {}

// Raw bytes of an inject are captured as they are, frame or not.
bool CaptureTap::Send(ConnId id, Bytes bytes) {
    writer_.Frame(capture::Direction::kFromDaemon, id, bytes);
    return out_.Send(id, std::move(bytes));
}

void CaptureTap::OnFrame(ConnId id, std::span<const uint8_t> frame) {
    writer_.Frame(capture::Direction::kToDaemon, id, frame);
    in_->OnFrame(id, frame);
}

}  // namespace sim
