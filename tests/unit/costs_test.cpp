// What receiving and sending cost, counted: system calls per read pass,
// heap allocations per event and per request, copies of a frame on its way
// to the decoder. Counts, never times, so they hold on any machine.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "client/client.h"
#include "msgio_stats.h"
#include "support/hex.h"
#include "support/peer.h"
#include "support/recorder.h"
#include "support/socket_session.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(const Bytes &frame, std::size_t copies) {
    Bytes out;
    for (std::size_t i = 0; i < copies; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

class Costs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Ok()); }

    // Writes bytes as the daemon, then runs one turn of the loop: one read
    // pass over everything written. Returns the system calls it made.
    uint64_t OnePass(const Bytes &bytes) {
        EXPECT_TRUE(peer.WriteBytes(bytes));
        const uint64_t before = msgio_SyscallCount();
        EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
        return msgio_SyscallCount() - before;
    }

    // The lines recorded since the last call, counted.
    std::size_t Calls() {
        const std::size_t n = rec.lines.size();
        rec.lines.clear();
        return n;
    }

    SocketSession session;
    Peer &peer = session.peer;
    Recorder &rec = session.rec;
    msgio_SocketList *&list = session.list;
    ctel_Client *&client = session.client;
};

const Bytes kCallProgress = Hex(FrameHex(21, "07"));

// A pass over every waiting frame costs the poll and one read, however
// many frames wait, as long as they fit in the transport's buffer.
TEST_F(Costs, SystemCallsPerPassDoNotGrowWithTheFrames) {
    for (std::size_t frames : {1u, 100u, 10000u}) {
        EXPECT_EQ(OnePass(Repeat(kCallProgress, frames)), 2u) << frames << " frames";
        EXPECT_EQ(Calls(), frames);
    }
    // More than the buffer holds (125,000 bytes): a read per buffer-full,
    // the last one short.
    EXPECT_EQ(OnePass(Repeat(kCallProgress, 25000)), 3u);
    EXPECT_EQ(Calls(), 25000u);
}

struct EventCost {
    const char *name;
    std::string frame;
    long allocations;  // per frame: the records and strings handed out
};

// Fixed-layout events are decoded in the receive buffer and handed out as
// numbers: no allocation at all. Events with strings take exactly the
// blocks the handler receives (each from the client's cache or the heap:
// the hook counts both).
TEST_F(Costs, AllocationsPerEventAreWhatTheHandlerReceives) {
    const EventCost cases[] = {
        {"call progress 21", FrameHex(21, "07"), 0},
        {"dial 16", FrameHex(16, "01 02 03 00 04"), 0},
        {"event 19", FrameHex(19, "01 02 03"), 0},
        {"snoop 23", FrameHex(23, "01 02"), 0},
        {"list info 64", FrameHex(64, "03 00 01"), 0},
        {"list remove 82", FrameHex(82, "03 00"), 0},
        // Two records and five strings.
        {"call info 20",
         FrameHex(
             20, "01 02 03 00 01 05 0a 30 33 30 31 32 33 34 35 36 37 11 00 12 00 0e 00 "
                 "4d 61 78 20 4d 75 73 74 65 72 6d 61 6e 6e 02 06 0a 30 38 39 31 32 33 34 35 36 37 "
                 "21 00 22 00 0c 00 45 72 69 6b 61 20 4d fc 6c 6c 65 72 09 09 48 61 75 70 74 6d 65 "
                 "6e fc"),
         7},
        // The time record and three texts.
        {"list entry 65",
         FrameHex(65, "07 00 0a 30 33 30 31 32 33 34 35 36 37 0e 00 4d 61 78 20 4d 75 73 74 65 "
                      "72 6d 61 6e 6e 09 48 61 75 70 74 6d 65 6e fc 18 0b e8 07 0e 1e 3c 00 01 02 "
                      "78 56 34 12"),
         4},
    };
    // The receive buffer takes its size from the first long frame; what is
    // counted below is the steady state.
    OnePass(Repeat(Hex(cases[6].frame), 1));
    Calls();
    constexpr std::size_t kFrames = 100;
    for (const EventCost &c : cases) {
        AllocReset();
        OnePass(Repeat(Hex(c.frame), kFrames));
        EXPECT_EQ(AllocCount(), c.allocations * static_cast<long>(kFrames)) << c.name;
        EXPECT_EQ(Calls(), kFrames) << c.name;
    }
}

// Between the socket and the decoder a frame is copied once: out of the
// transport's buffer into the client's receive buffer, where the decoder
// reads it in place.
TEST_F(Costs, AFrameIsCopiedOnceOnItsWayToTheDecoder) {
    static const uint8_t *s_seen = nullptr;
    rec.MutableTable().OnError = [](void *, int32_t, const uint8_t *frame) {
        s_seen = frame;
        return 0;
    };
    const Bytes block = Repeat(kCallProgress, 1000);
    OnePass(block);
    EXPECT_EQ(Calls(), 1000u);
    uint64_t read = 0, out = 0;
    ASSERT_EQ(msgio_RxCounts(client->handle, &read, &out), 0);
    EXPECT_EQ(read, block.size());
    EXPECT_EQ(out, block.size());

    OnePass(Hex(FrameHex(21, "")));  // below the minimum: reported with the frame
    EXPECT_EQ(s_seen, client->rxBuffer.data);
}

// A request allocates its send buffer and nothing else, whatever its
// fields; the transport takes the buffer over.
TEST_F(Costs, ARequestAllocatesItsSendBufferOnly) {
    char entry[] = "\x01"
                   "0301234567";
    char *entries[11];
    for (char *&e : entries) e = entry;
    struct Case {
        const char *name;
        std::function<int32_t()> send;
    } cases[] = {
        {"register", [&] { return ctel_RegisterReq(client, 9, 5); }},
        {"user rename", [&] { return ctel_UserRenameReq(client, 3, "Erika M\xfcller"); }},
        {"11 phone preferences",
         [&] { return ctel_PhonePreferencesReq(client, 11, entries, 1, 2, 3, 4, 5, 6); }},
    };
    for (const Case &c : cases) {
        AllocReset();
        EXPECT_EQ(c.send(), 0) << c.name;
        EXPECT_EQ(AllocCount(), 1) << c.name;
    }
    AllocReset();
    EXPECT_FALSE(peer.ReadSome().empty());
}

}  // namespace
}  // namespace libctel::test
