// The client over a real socket: connecting, the record's life, request
// framing as the daemon receives it, and the read pass.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "client/client.h"
#include "client/send.h"
#include "support/hex.h"
#include "support/peer.h"
#include "support/recorder.h"
#include "support/socket_session.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

// Runs a real client against a test peer that takes the daemon's end of the socket. Most fixture
// tests write raw frames through the peer, give the socket list a turn and compare the lines the
// recorder logged from the handler calls; taking those lines also clears them. The framing table
// goes the other way: a request is sent and its bytes are read back at the peer. The Connect tests
// skip the fixture and build their own peer and recorder, because there the connecting itself has
// to fail.
class Client : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test uses a client that
    // never connected.
    void SetUp() override { ASSERT_TRUE(session.Ok()); }

    // One turn of the caller's loop.
    int32_t Turn(int timeoutMs = 500) { return msgio_SocketList_Run(list, timeoutMs); }

    // Must stay ahead of the references below: they bind to its members, and members are
    // initialised in declaration order.
    SocketSession session;
    Peer &peer = session.peer;
    Recorder &rec = session.rec;
    // References to the pointers themselves, so a test sees the session's current value and not a
    // copy taken at construction.
    msgio_SocketList *&list = session.list;
    ctel_Client *&client = session.client;
};

TEST_F(Client, FreshRecord) {
    EXPECT_EQ(client->userId, 0);
    // Four bytes hold just a frame header: two of length, low byte first, then type and class.
    EXPECT_EQ(client->rxCapacity, 4u);
    EXPECT_EQ(client->firstCallId, 0xff);
    EXPECT_EQ(client->secondCallId, 0xff);
    EXPECT_EQ(client->endpointId, 0);
    EXPECT_EQ(client->appId, 0x105u);
    EXPECT_EQ(client->handlers, rec.Table());
    EXPECT_EQ(ctel_GetContext(client), rec.Context());
    EXPECT_NE(client->rxBuffer.data, nullptr);
}

TEST(Connect, NoDaemonLeavesTheOutputsAlone) {
    Peer peer;
    peer.StopListening();
    Recorder rec;
    // Never dereferenced; a value that no real connect would produce shows whether the output was
    // written.
    ctel_Client *sentinel = reinterpret_cast<ctel_Client *>(0x1);
    ctel_Client *client = sentinel;
    msgio_Handle handle = 77;
    EXPECT_EQ(ctel_Connect2(&client, &handle, 1, rec.Context(), rec.Table()), MSGIO_ERR_CONNECT);
    EXPECT_EQ(client, sentinel);
    EXPECT_EQ(handle, 77);
    msgio_SocketList *list = msgio_SocketList_New();
    EXPECT_EQ(ctel_Connect(&client, list, 1, rec.Context(), rec.Table()), MSGIO_ERR_CONNECT);
    EXPECT_EQ(client, sentinel);
    msgio_SocketList_Free(list);
    // No connection came about, so not even OnClosed may be reported.
    EXPECT_EQ(rec.Take(), "");
}

TEST(Connect, AFailedListAddClosesTheConnectionAgain) {
    Peer peer;
    Recorder rec;
    // Each allocation of ctel_Connect fails in turn, the list's growth last.
    // A list that cannot take the connection: the client is closed and
    // released, and the caller gets the list's error, not a dead client.
    bool listAddFailed = false;
    // The round in which allocation n is never reached ends the loop: if connecting takes 5
    // allocations, rounds 1 to 5 fail and round 6 sees used = 5 < 6. The 100 is only a bound.
    for (long n = 1; n < 100; ++n) {
        msgio_SocketList *list = msgio_SocketList_New();
        ASSERT_NE(list, nullptr);
        ctel_Client *client = nullptr;
        AllocFailAt(n);
        const int32_t r = ctel_Connect(&client, list, 1, rec.Context(), rec.Table());
        // Read before AllocReset clears it, and before later calls can add allocations of their
        // own.
        const long used = AllocCount();
        AllocReset();
        // Taken before the list is freed, so it holds only what ctel_Connect itself reported; the
        // second Take discards whatever the release adds.
        const std::string during = rec.Take();
        msgio_SocketList_Free(list);
        rec.Take();
        if (used < n) {
            EXPECT_GE(r, 0);
            break;
        }
        EXPECT_EQ(client, nullptr);
        if (during.empty()) {
            EXPECT_TRUE(r == CTEL_ERR_NOMEM || r == MSGIO_ERR_NOMEM) << r;
        } else {
            EXPECT_EQ(r, MSGIO_ERR_NOMEM);
            EXPECT_EQ(during, "OnClosed 0 0");
            listAddFailed = true;
        }
    }
    // Without this the test would pass even if no round had ever reached the list's growth.
    EXPECT_TRUE(listAddFailed);
}

TEST(Connect, EveryAllocationFailureLeavesNothingBehind) {
    Peer peer;
    Recorder rec;
    long n = SweepAllocations(
        [&] {
            ctel_Client *client = nullptr;
            msgio_Handle handle = 0;
            const int32_t r = ctel_Connect2(&client, &handle, 1, rec.Context(), rec.Table());
            // A round that succeeds has to give its client back, or the test itself would leave it
            // behind.
            if (r >= 0) ctel_Close(client);
            return r;
        },
        [](long, int32_t r) { EXPECT_TRUE(r == CTEL_ERR_NOMEM || r == MSGIO_ERR_NOMEM) << r; });
    EXPECT_GT(n, 1);
}

TEST_F(Client, CloseReportsOnceAndReleasesTheRecord) {
    EXPECT_EQ(ctel_Close(client), 0);
    EXPECT_EQ(rec.Take(), "OnClosed 0 0");
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_EQ(Turn(10), 0);
    EXPECT_EQ(rec.Take(), "");
}

TEST_F(Client, CloseWithoutAnOnClosedHandlerStillReleases) {
    // The client holds a pointer to this same table, so a slot cleared after connecting still
    // takes effect.
    rec.MutableTable().OnClosed = nullptr;
    EXPECT_EQ(ctel_Close(client), 0);
    EXPECT_EQ(rec.Take(), "");  // LeakSanitizer checks the release
}

TEST_F(Client, DeadPeerGivesOneOnClosed) {
    ASSERT_TRUE(peer.WriteBytes(Hex(FrameHex(21, "01"))));
    peer.CloseConnection();
    // The frame and the end of the stream may be seen in one turn or in two; the short second turn
    // collects the rest before the lines are compared.
    EXPECT_GE(Turn(), 1);
    Turn(10);
    EXPECT_EQ(rec.Take(), "OnCallProgress 1\nOnClosed 1 0");
    EXPECT_EQ(Turn(10), 0);
    EXPECT_EQ(rec.Take(), "");
}

TEST_F(Client, FrameErrorsEndThePassAndLaterFramesWaitForTheNext) {
    // Announced length 3 (no whole header), then a frame below its
    // minimum, then a good one: each error ends its pass.
    ASSERT_TRUE(peer.WriteBytes(Hex("03 00 15  04 00 15 80  05 00 15 80 07")));
    // The length counts its own two bytes, so the bad frame 03 00 15 is passed over as three bytes
    // and the next one starts cleanly at 04 00.
    EXPECT_EQ(Turn(), 1);
    EXPECT_EQ(rec.Take(), "OnError CTEL_ERR_FORMAT");
    EXPECT_EQ(Turn(0), 1);  // buffered frames are serviced without new bytes
    EXPECT_EQ(rec.Take(), "OnError CTEL_ERR_SHORT");
    EXPECT_EQ(Turn(0), 1);
    EXPECT_EQ(rec.Take(), "OnCallProgress 7");
}

TEST_F(Client, ErrorReportsPointAtTheFrame) {
    // Static because the handler slot is a plain function pointer, which a capturing lambda cannot
    // convert to.
    static std::vector<uint8_t> seen;
    rec.MutableTable().OnError = [](void *, int32_t, const uint8_t *frame) {
        seen.assign(frame, frame + 4);
        return 0;
    };
    ASSERT_TRUE(peer.WriteBytes(Hex(FrameHex(21, ""))));
    Turn();
    EXPECT_EQ(ToHex(seen), "04 00 15 80");
}

TEST_F(Client, FrameSplitDownToSingleBytes) {
    const auto frame = Hex(FrameHex(21, "2a"));
    for (std::size_t i = 0; i < frame.size(); ++i) {
        ASSERT_TRUE(peer.WriteBytes({frame[i]}));
        Turn(200);
        // The frame is 05 00 15 80 2a: four turns must stay silent, and the fifth byte completes
        // it with 0x2a = 42.
        EXPECT_EQ(rec.Take(), i + 1 == frame.size() ? "OnCallProgress 42" : "") << i;
    }
}

TEST_F(Client, ReceiveBufferGrowsOnlyForLongerFrames) {
    auto bare = [](uint16_t length) {
        std::vector<uint8_t> f(length, 0x5a);
        // Low byte first: 600 is 0x0258, giving 58 02. The length must be at least 4 for the
        // header writes to fit.
        f[0] = static_cast<uint8_t>(length);
        f[1] = static_cast<uint8_t>(length >> 8);
        f[2] = 131;
        f[3] = 0x80;
        return f;
    };
    const std::pair<uint16_t, uint32_t> steps[] = {{600, 600}, {10, 10}, {500, 500}};
    for (auto [length, capacity] : steps) {
        ASSERT_TRUE(peer.WriteBytes(bare(length)));
        Turn();
        EXPECT_EQ(rec.Take(), "OnEvent131");
        // rxCapacity follows the latest frame, down to 10 and up again to 500, while the block
        // behind it keeps room for the longest, 600. The two must not be taken for the same
        // number.
        EXPECT_EQ(client->rxCapacity, capacity);
        EXPECT_GE(client->rxBuffer.capacity, 600u);
    }
}

TEST_F(Client, HandlerClosingItsOwnClientStopsThePass) {
    rec.after = [this](const std::string &line) {
        // Closes from inside the client's own callback, so the pass must not touch the record once
        // the handler returns; the third frame, already sent, is dropped.
        if (line == "OnCallProgress 2") ctel_Close(client);
    };
    ASSERT_TRUE(peer.WriteBytes(Hex("05 00 15 80 01  05 00 15 80 02  05 00 15 80 03")));
    Turn();
    Turn(10);
    EXPECT_EQ(rec.Take(), "OnCallProgress 1\nOnCallProgress 2\nOnClosed 0 0");
    EXPECT_TRUE(peer.WaitClosed());
}

TEST_F(Client, SendToADeadPeerFailsWithoutASignal) {
    peer.CloseConnection();
    int32_t r = 0;
    // The socket may accept the first sends before the closed end is noticed, hence several tries.
    // A SIGPIPE at its default setting would end the test process here.
    for (int i = 0; i < 4 && r >= 0; ++i) r = SendCode<"">(client, 9);
    EXPECT_EQ(r, MSGIO_ERR_CLOSED);
}

// ---- Request framing, as the daemon receives it ----------------------------

struct FramingCase {
    const char *name;
    std::function<int32_t(ctel_Client *)> send;
    int32_t result;
    std::string frame;  // hex; empty: nothing may arrive
};

std::string Repeat(const char *byte, int n) {
    std::string s;
    // The space goes before each byte but the first, so the text joins up with what ToHex prints.
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + byte;
    return s;
}

// Longer than the fields they go into: 25 against 20, 60 against 50, and 256 just above the 255 a
// one-byte count can hold.
const std::string k25(25, 'a'), k60(60, 'b'), k300(300, 'c'), k30(30, 'd'), k256(256, 'e');

// Each format digit picks a field kind. In the worked example 0 writes the count 03 and "abc", and
// 1 writes the byte 07, so the length is 4 + 1 + 3 + 1 = 9. The 260 row shows the cap comes before
// narrowing to a byte, which would have left 4.
const FramingCase kFraming[] = {
    {"empty payload", [](ctel_Client *c) { return SendCode<"">(c, 9); }, 0, "04 00 09 00"},
    {"worked example", [](ctel_Client *c) { return SendCode<"01">(c, 8, 3, "abc", 7); }, 0,
     "09 00 08 00 03 61 62 63 07"},
    // Send<> refuses such a format at compile time; the encoder skips it.
    {"non-digits take no argument",
     [](ctel_Client *c) {
         // The x must not use up an argument: 258 then belongs to the digit 2 and goes out as 02
         // 01.
         const FieldArg args[] = {5, 258};
         return SendFormatted(c, 1, 3, "1x2", args);
     },
     0, "07 00 01 00 05 02 01"},
    {"high byte of the code is the class", [](ctel_Client *c) { return SendCode<"">(c, 0x105); }, 0,
     "04 00 05 01"},
    {"u32le", [](ctel_Client *c) { return SendCode<"4">(c, 1, 0x80000001u); }, 0,
     "08 00 01 00 01 00 00 80"},
    {"counted20 caps the length at 20",
     [](ctel_Client *c) { return SendCode<"3">(c, 16, 25, k25.c_str()); }, 0,
     "19 00 10 00 14 " + Repeat("61", 20)},
    {"counted20 of length 260",
     [](ctel_Client *c) { return SendCode<"3">(c, 16, 260, k300.c_str()); }, 0,
     "19 00 10 00 14 " + Repeat("63", 20)},
    {"counted20 empty and null", [](ctel_Client *c) { return SendCode<"3">(c, 16, 0, nullptr); }, 0,
     "19 00 10 00 " + Repeat("00", 21)},
    {"bytes16 of 300", [](ctel_Client *c) { return SendCode<"5">(c, 101, 300, k300.c_str()); }, 0,
     "32 01 65 00 2c 01 " + Repeat("63", 300)},
    {"name20 fills without terminator",
     [](ctel_Client *c) { return SendCode<"7">(c, 23, k25.c_str()); }, 0,
     "18 00 17 00 " + Repeat("61", 20)},
    {"name21 always ends in zero", [](ctel_Client *c) { return SendCode<"8">(c, 23, k25.c_str()); },
     0, "19 00 17 00 " + Repeat("61", 20) + " 00"},
    {"name51 of 60 characters", [](ctel_Client *c) { return SendCode<"9">(c, 23, k60.c_str()); }, 0,
     "37 00 17 00 " + Repeat("62", 50) + " 00"},
    {"null names are zero fields",
     [](ctel_Client *c) { return SendCode<"78">(c, 23, nullptr, nullptr); }, 0,
     "2d 00 17 00 " + Repeat("00", 41)},
    {"list21 takes 20 characters of each element",
     [](ctel_Client *c) {
         static const std::string e1 = "\x05" + k30;
         // The explicit length keeps the leading NUL, which a plain literal would end at. An
         // element is that lead byte plus 20 characters, so the frame is 4 + 1 + 2 * 21 = 47, or
         // 0x2f.
         static const std::string e2 = std::string("\x00", 1) + "12";
         static const char *elements[] = {e1.c_str(), e2.c_str()};
         return SendCode<"6">(c, 3, 2, elements);
     },
     0, "2f 00 03 00 02 05 " + Repeat("64", 20) + " 00 31 32 " + Repeat("00", 18)},
    {"list21 with no elements reads no array",
     [](ctel_Client *c) {
         return SendCode<"6">(c, 3, 0, static_cast<const char *const *>(nullptr));
     },
     0, "05 00 03 00 00"},
    {"bytes8 of 256 is refused",
     [](ctel_Client *c) { return SendCode<"0">(c, 8, 256, k256.c_str()); }, CTEL_ERR_TOOBIG, ""},
    {"a frame above 65535 bytes is refused",
     [](ctel_Client *c) {
         // The count still fits 16 bits, but 4 + 2 + 65535 = 65541 does not fit the frame's length
         // field.
         static const std::string big(65535, 'x');
         return SendCode<"5">(c, 101, 65535, big.c_str());
     },
     CTEL_ERR_TOOBIG, ""},
    {"no send buffer",
     [](ctel_Client *c) {
         AllocFailAt(1);
         const int32_t r = SendCode<"">(c, 9);
         // Reset before returning, since the sentinel request that follows needs a send buffer of
         // its own.
         AllocReset();
         return r;
     },
     CTEL_ERR_NOMEM, ""},
};

TEST_F(Client, RequestFraming) {
    for (const FramingCase &row : kFraming) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.send(client), row.result);
        if (!row.frame.empty()) {
            // The rows share one connection, so each frame is read in its own row; one left unread
            // would be compared with the next row.
            EXPECT_EQ(ToHex(peer.ReadFrame()), row.frame);
        } else {
            // Nothing was sent: the next bytes are those of a sentinel request.
            ASSERT_EQ((SendCode<"">(client, 9)), 0);
            // The stream keeps its order, so a byte let out by the refused request would arrive
            // ahead of these and break the match.
            EXPECT_EQ(ToHex(peer.ReadFrame()), "04 00 09 00");
        }
    }
}

}  // namespace
}  // namespace libctel::test
