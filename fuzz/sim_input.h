// What the simulator's fuzz targets share: a transport that goes nowhere
// (the simulator's logic runs without sockets) and the check that stops a
// run.
#pragma once

#include <cstdlib>

#include "server.h"

namespace simfuzz {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

class NoTransport : public sim::Transport {
public:
    bool Send(sim::ConnId, sim::Bytes) override { return true; }
    void Close(sim::ConnId) override {}
    void Stop() override {}
};

}  // namespace simfuzz
