// The frame trace of the message-socket library, against a real peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgio.h"
#include "msgio_trace.h"
#include "support/hex.h"
#include "support/peer.h"

namespace libctel::test {
namespace {

// The trace callback gets a pointer to this. The handle stays -1 until msgio_ConnectLocal fills it
// in, and OnTrace compares the handle of every frame with it.
struct Seen {
    std::vector<std::string> lines;  // "send 05 00 09 00 07"
    msgio_Handle handle = -1;
};

void OnTrace(void *arg, msgio_Handle handle, int32_t direction, const uint8_t *frame,
             uint32_t length) {
    auto &seen = *static_cast<Seen *>(arg);
    EXPECT_EQ(handle, seen.handle);
    seen.lines.push_back((direction == MSGIO_TRACE_SEND ? "send " : "recv ") +
                         ToHex(std::span<const uint8_t>(frame, length)));
}

struct Conn {
    DataStruct rx{};
    Conn() { EXPECT_EQ(DataStructInitAllocEx(&rx, 64, "test", __LINE__), 0); }
    // Only the bytes are freed, because rx itself is a member and not a heap object.
    ~Conn() { std::free(rx.data); }
};

int32_t OnRead(msgio_Handle h, void *arg) {
    auto &c = *static_cast<Conn *>(arg);
    // One call may read several frames: a result of 2 from the payload read leads back to the next
    // length field, while other results end the callback.
    for (;;) {
        uint8_t len[2] = {0, 0};
        int32_t count = 2;
        int32_t r = msgio_RecvEx(h, 2, len, &count);
        if (r < 0) return msgio_Close(h), 0;
        if (count != 2) {
            if (r == 0) continue;
            return 0;
        }
        r = msgio_RecvExData(h, 0, &c.rx);
        if (r != 2) return 0;
    }
}

int32_t OnClose(msgio_Handle, void *, int32_t, int32_t) { return 0; }

int32_t Send(msgio_Handle h, const std::vector<uint8_t> &bytes, uint32_t offset) {
    DataStruct *b = msgio_AllocData(h, static_cast<uint32_t>(bytes.size()));
    std::memcpy(b->data, bytes.data(), bytes.size());
    b->readOffset = offset;
    // The filled length counts from the start of the buffer, skipped bytes included: 7 bytes with
    // offset 2 leave 5 to send.
    b->filledLength = static_cast<uint32_t>(bytes.size());
    return msgio_SendData(h, b);
}

TEST(MsgioTrace, SeesEveryFrameSentAndHandedOutUntilTurnedOff) {
    Peer peer;
    Seen seen;
    Conn conn;
    msgio_SetTrace(OnTrace, &seen);
    ASSERT_EQ(msgio_ConnectLocal("/var/tmp/telmux", MSGIO_MODE_LENGTH16LE, &seen.handle, &conn,
                                 OnRead, OnClose),
              0);
    ASSERT_TRUE(peer.Accept());
    msgio_SocketList *list = msgio_SocketList_New();
    ASSERT_EQ(msgio_SocketList_Add(list, seen.handle), 0);

    // What is sent counts from the buffer's read offset on.
    EXPECT_EQ(Send(seen.handle, Hex("ff ff 05 00 09 00 07"), 2), 0);
    EXPECT_EQ(ToHex(peer.ReadFrame()), "05 00 09 00 07");
    // Two frames go out in one write. The little-endian length counts its own two bytes, so 06 00
    // covers six bytes and 04 00 covers four.
    ASSERT_TRUE(peer.WriteBytes(Hex("06 00 10 80 01 02 04 00 83 80")));
    // The loop also ends when a run returns 0 or less, so a lost frame shows up as a failed
    // comparison.
    while (seen.lines.size() < 3 && msgio_SocketList_Run(list, 1000) > 0) {
    }
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"send 05 00 09 00 07", "recv 06 00 10 80 01 02",
                                                    "recv 04 00 83 80"}));

    // The trace was given the address of seen, a local, so it has to be off before the test
    // returns.
    msgio_SetTrace(nullptr, nullptr);
    EXPECT_EQ(Send(seen.handle, Hex("04 00 09 00"), 0), 0);
    EXPECT_EQ(ToHex(peer.ReadFrame()), "04 00 09 00");
    EXPECT_EQ(seen.lines.size(), 3u);
    msgio_SocketList_Free(list);
}

}  // namespace
}  // namespace libctel::test
