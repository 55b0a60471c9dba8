// Allocation failures where the library meets the socket: connecting into
// a socket list, and whole read passes over a real connection. Each run
// fails one allocation (1, 2, ... until a run needs fewer) and must give
// the documented error or fallback, never crash and leak nothing (the
// sanitizer build checks the leaks).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "support/alloc_hook.h"
#include "support/hex.h"
#include "support/memory_client.h"
#include "support/slot_frames.h"
#include "support/socket_session.h"

namespace ctel::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(AllocSweep, ConnectIntoASocketList) {
    Peer peer;
    Recorder rec;
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        AllocFailAt(n);
        msgio_SocketList *list = msgio_SocketList_New();
        ctel_Client *client = reinterpret_cast<ctel_Client *>(0x1);
        const int32_t r =
            list == nullptr ? CTEL_ERR_NOMEM : ctel_Connect(&client, list, 7, rec.Context(), rec.Table());
        const long used = AllocCount();
        AllocReset();
        const std::string closed = rec.Take();
        if (used < n) {
            ASSERT_GE(r, 0);
            EXPECT_EQ(closed, "");
            EXPECT_TRUE(peer.Accept(1000));
            EXPECT_EQ(ctel_Close(client), 0);
            EXPECT_EQ(rec.Take(), "OnClosed 0 0");
            msgio_SocketList_Free(list);
            break;
        }
        EXPECT_TRUE(r == CTEL_ERR_NOMEM || r == MSGIO_ERR_NOMEM) << r;
        EXPECT_EQ(client, reinterpret_cast<ctel_Client *>(0x1));
        // Only a connection that failed to join the list was open; its end
        // is reported and the daemon sees it go.
        EXPECT_TRUE(closed.empty() || (r == MSGIO_ERR_NOMEM && closed == "OnClosed 0 0")) << closed;
        if (peer.Accept(0)) {
            EXPECT_TRUE(peer.WaitClosed(1000));
        }
        msgio_SocketList_Free(list);
        EXPECT_EQ(rec.Take(), "");
        ASSERT_LT(n, 100);
    }
    EXPECT_GT(n, 3);
}

// The lines one frame gives decoded from memory when nothing fails, and
// every output it gives with one allocation failing.
struct FrameOutputs {
    std::string success;
    std::set<std::string> failing;
};

FrameOutputs MemoryOutputs(const Bytes &frame, int keep) {
    FrameOutputs out;
    MemoryClient m(keep);
    for (long n = 1;; ++n) {
        AllocFailAt(n);
        m.Feed(frame);
        const long used = AllocCount();
        AllocReset();
        std::string lines = m.rec.Take();
        if (used < n) {
            out.success = lines;
            return out;
        }
        out.failing.insert(lines);
    }
}

std::string Join(const std::vector<std::string> &parts) {
    std::string s;
    for (const std::string &p : parts) {
        if (p.empty()) continue;
        s += (s.empty() ? "" : "\n") + p;
    }
    return s;
}

// Every slot's frame and a frame that makes the receive buffer grow, sent
// in one burst, with one allocation failing anywhere in the read passes
// (the loop's scratch, the buffer's growth, any decoder). The result is the
// burst's lines with at most one frame's lines replaced by what that frame
// gives from memory with an allocation failing; a failed growth of the
// buffer shows nothing: the frame is read again on the next turn.
TEST(AllocSweep, ReadPassesOverASocket) {
    std::vector<Bytes> frames;
    for (const SlotFrame &f : SlotFrames()) frames.push_back(Hex(f.frame));
    Bytes grow(600, 0x5a);
    grow[0] = 600 & 0xff;
    grow[1] = 600 >> 8;
    grow[2] = 131;
    grow[3] = 0x80;
    frames.insert(frames.begin() + 3, grow);
    const Bytes last = Hex("07 00 13 80 ff ff 01");
    const std::string lastLine = "OnEvent19 65535 1";

    for (int keep : {0, 1}) {
        SCOPED_TRACE("keep " + std::to_string(keep));
        std::vector<FrameOutputs> outputs;
        std::vector<std::string> successLines;
        for (const Bytes &f : frames) {
            outputs.push_back(MemoryOutputs(f, keep));
            successLines.push_back(outputs.back().success);
        }
        successLines.push_back(lastLine);
        const std::string success = Join(successLines);
        std::set<std::string> allowed = {success};
        for (std::size_t i = 0; i < frames.size(); ++i) {
            for (const std::string &alt : outputs[i].failing) {
                std::vector<std::string> lines = successLines;
                lines[i] = alt;
                allowed.insert(Join(lines));
            }
        }

        Bytes burst;
        for (const Bytes &f : frames) burst.insert(burst.end(), f.begin(), f.end());
        burst.insert(burst.end(), last.begin(), last.end());

        long n = 1;
        for (;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            SocketSession s(keep);
            ASSERT_TRUE(s.Ok());
            AllocFailAt(n);
            ASSERT_TRUE(s.peer.WriteBytes(burst));
            const bool done = s.RunUntil(
                [&] { return !s.rec.lines.empty() && s.rec.lines.back() == lastLine; }, 3000);
            const long used = AllocCount();
            AllocReset();
            EXPECT_TRUE(done);
            const std::string got = s.rec.Take();
            if (used < n) {
                EXPECT_EQ(got, success);
                break;
            }
            EXPECT_EQ(allowed.count(got), 1u) << got;
            EXPECT_EQ(s.Closes(), 0);
            ASSERT_LT(n, 2000);
        }
        EXPECT_GT(n, static_cast<long>(frames.size()));
    }
}

}  // namespace
}  // namespace ctel::test
