// A client record decoding frames from memory, with a Recorder as its
// handler table: the frame-level entry point the read pass uses, no socket.
#pragma once

#include <cstdint>
#include <vector>

#include "client/client.h"
#include "client/dispatch.h"
#include "recorder.h"

namespace libctel::test {

struct MemoryClient {
    explicit MemoryClient(int keep = 0, uint32_t appId = 0x105) : rec(keep) {
        InitClient(client, appId, rec.Context(), rec.Table());
    }
    ~MemoryClient() { ReleaseClient(client); }
    MemoryClient(const MemoryClient &) = delete;
    MemoryClient &operator=(const MemoryClient &) = delete;

    Flow Feed(const std::vector<uint8_t> &frame) {
        return DispatchFrame(client, std::span<const uint8_t>(frame.data(), frame.size()));
    }
    // Decodes frames in order as one read pass does; returns how many were
    // decoded before the pass ended (all of them when none ended it).
    std::size_t Pass(const std::vector<std::vector<uint8_t>> &frames) {
        std::size_t n = 0;
        for (const auto &f : frames) {
            ++n;
            if (Feed(f) == Flow::kEndPass) break;
        }
        return n;
    }

    Recorder rec;
    ctel_Client client{};
};

}  // namespace libctel::test
