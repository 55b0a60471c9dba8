// Allocation failures where the library meets the socket: connecting into
// a socket list, and whole read passes over a real connection. Each run
// fails one allocation (1, 2, ... until a run needs fewer) and must give
// the documented error or fallback, never crash and leak nothing (the
// sanitizer build checks the leaks).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "support/hex.h"
#include "support/memory_client.h"
#include "support/slot_frames.h"
#include "support/socket_session.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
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
        const int32_t r = list == nullptr
                              ? CTEL_ERR_NOMEM
                              : ctel_Connect(&client, list, 7, rec.Context(), rec.Table());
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
    const Bytes last = Hex(FrameHex(19, "ff ff 01"));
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
}  // namespace libctel::test

namespace libctel::test {
namespace {

// Every request with each of its allocations failing in turn: a failing
// run returns CTEL_ERR_NOMEM and sends nothing (and reports nothing); the
// run that needs no failure sends what a run without any failure sends.
struct RequestRow {
    const char *name;
    std::function<int32_t(ctel_Client *)> send;
};

const std::vector<RequestRow> &RequestRows() {
    static char number[] = "\x01"
                           "5550100";
    static char *const entries[] = {number};
    static const ctel_AlarmClock alarm{};
    static const uint8_t data[] = {1, 2, 3};  // user-to-user bytes
    static const std::vector<RequestRow> rows = {
        {"Register", [](ctel_Client *c) { return ctel_RegisterReq(c, 1, 5); }},
        {"GetProfile", [](ctel_Client *c) { return ctel_GetProfileReq(c, 1); }},
        {"PhonePreferences",
         [](ctel_Client *c) { return ctel_PhonePreferencesReq(c, 1, entries, 1, 2, 3, 4, 5, 6); }},
        {"UserCreate", [](ctel_Client *c) { return ctel_UserCreateReq(c, "Anna"); }},
        {"UserList", [](ctel_Client *c) { return ctel_UserListReq(c); }},
        {"UserRemove", [](ctel_Client *c) { return ctel_UserRemoveReq(c, 2); }},
        {"UserRename", [](ctel_Client *c) { return ctel_UserRenameReq(c, 2, "Ben"); }},
        {"UserGetName", [](ctel_Client *c) { return ctel_UserGetNameReq(c, 2); }},
        {"Dial", [](ctel_Client *c) { return ctel_DialReq(c, "5550188", 0, 0, "5550123", 1); }},
        {"DialList", [](ctel_Client *c) { return ctel_DialReqList(c, nullptr, 0, 0, 1, 2); }},
        {"DialBook", [](ctel_Client *c) { return ctel_DialReqBook(c, nullptr, 0, 0, 7, 3, 1); }},
        {"Disconnect",
         [](ctel_Client *c) {
             c->firstCallId = 3;
             return ctel_DisconnectReq(c, 0);
         }},
        {"ConnectResp", [](ctel_Client *c) { return ctel_ConnectResp(c, 1, 0, 2); }},
        {"CallProgress", [](ctel_Client *c) { return ctel_CallProgressReq(c, 4); }},
        {"VoiceDataResp", [](ctel_Client *c) { return ctel_VoiceDataResp(c, 1, 0, 2); }},
        {"Snoop", [](ctel_Client *c) { return ctel_SnoopReq(c, "a", "b", 1); }},
        {"Hold", [](ctel_Client *c) { return ctel_HoldReq(c); }},
        {"Retrieve", [](ctel_Client *c) { return ctel_RetrieveReq(c); }},
        {"Conference", [](ctel_Client *c) { return ctel_ConferenceReq(c, 1); }},
        {"Transfer", [](ctel_Client *c) { return ctel_TransferReq(c); }},
        {"UserUser", [](ctel_Client *c) { return ctel_UserUserReq(c, 3, data); }},
        {"UserUserData",
         [](ctel_Client *c) {
             uint8_t bytes[3] = {1, 2, 3};
             const DataStruct d{bytes, 0, 3, 3, 0};
             return ctel_UserUserDataReq(c, &d);
         }},
        {"Signal", [](ctel_Client *c) { return ctel_SignalReq(c, "a", "b", "c", 1, 2, 3); }},
        {"ListInfo", [](ctel_Client *c) { return ctel_List_InfoReq(c, 1, 0, 0); }},
        {"ListInfoLocal", [](ctel_Client *c) { return ctel_List_InfoReq(c, 17, 0, 0); }},
        {"ListEntry", [](ctel_Client *c) { return ctel_List_EntryReq(c, 2, 1); }},
        {"ListClear", [](ctel_Client *c) { return ctel_List_ClearReq(c, 0); }},
        {"ListRemove", [](ctel_Client *c) { return ctel_List_RemoveReq(c, 1, 1); }},
        {"ListSetFlags", [](ctel_Client *c) { return ctel_List_SetFlagsReq(c, 1, 1, 1); }},
        {"TamGetGlobalStatus", [](ctel_Client *c) { return ctel_TamGetGlobalStatusReq(c); }},
        {"NoRingtimeRead", [](ctel_Client *c) { return ctel_NoRingtimeReadReq(c, 1); }},
        {"NoRingtimeWrite",
         [](ctel_Client *c) { return ctel_NoRingtimeWriteReq(c, 1, 1, 2200, 700); }},
        {"MailAccounts", [](ctel_Client *c) { return ctel_Mail_AccountsReq(c); }},
        {"RSSConfig", [](ctel_Client *c) { return ctel_RSS_ConfigReq(c); }},
        {"MailAddAccount", [](ctel_Client *c) { return ctel_Mail_AddAccountReq(c, 1); }},
        {"MailDelAccount", [](ctel_Client *c) { return ctel_Mail_DelAccountReq(c, 1); }},
        {"AlarmClockRead", [](ctel_Client *c) { return ctel_AlarmClock_ReadReq(c); }},
        {"AlarmClockWrite", [](ctel_Client *c) { return ctel_AlarmClock_WriteReq(c, &alarm); }},
        {"TamSetMonitor", [](ctel_Client *c) { return ctel_TamSetMonitorReq(c, 1); }},
        {"DiversionList", [](ctel_Client *c) { return ctel_DiversionListReq(c); }},
        {"DiversionSet",
         [](ctel_Client *c) { return ctel_DiversionSetReq(c, 1, 2, 3, "a", "b", "c", 4); }},
        {"TamDial", [](ctel_Client *c) { return ctel_TAM_DialReq(c, 1); }},
        {"TamSend", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 0, 0); }},
    };
    return rows;
}

// What the daemon and the handlers saw of one request.
std::string Seen(SocketSession &s) {
    std::string seen;
    for (std::vector<uint8_t> f = s.peer.ReadSome(65536, 20); !f.empty();
         f = s.peer.ReadSome(65536, 20))
        seen += ToHex(f) + " ";
    return seen + "| " + s.rec.Take();
}

TEST(AllocSweep, EveryRequest) {
    for (const RequestRow &row : RequestRows()) {
        SCOPED_TRACE(row.name);
        SocketSession s;
        ASSERT_TRUE(s.Ok());
        const int32_t expected = row.send(s.client);
        const std::string reference = Seen(s);
        ASSERT_GE(expected, 0) << reference;
        for (long n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            AllocFailAt(n);
            const int32_t r = row.send(s.client);
            const long used = AllocCount();
            AllocReset();
            const std::string seen = Seen(s);
            if (used < n) {
                EXPECT_EQ(r, expected);
                EXPECT_EQ(seen, reference);
                break;
            }
            EXPECT_EQ(r, CTEL_ERR_NOMEM);
            EXPECT_EQ(seen, "| ");
            ASSERT_LT(n, 100);
        }
        EXPECT_EQ(s.Closes(), 0);
    }
}

}  // namespace
}  // namespace libctel::test
