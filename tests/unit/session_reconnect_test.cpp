// ctel::Session when the connection goes: pending requests end as
// disconnected, the session comes back after its back-off, registers
// again and says so; and its time in the two kinds of loop.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/session_rig.h"

namespace libctel::test {
namespace {

using namespace std::chrono_literals;
using ctel::Session;
using ctel::Status;
namespace answer = ctel::answer;

constexpr char kRegister[] = "08 00 00 00 01 00 01 05";  // user 1, endpoint 1, app 5
const std::string kRegistered = FrameHex(0, "01 00 00 00");

// Registers user 1 on endpoint 1; true when that was answered.
bool Register(SessionRig &rig) {
    bool ok = false;
    rig.session->RegisterReq(
        1, 1, [&ok](ctel::Outcome<answer::RegisterReq> o) { ok = o.status() == Status::answered; });
    return rig.Next() == kRegister && rig.Write(kRegistered) && rig.RunUntil([&] { return ok; });
}

// Moves the clock 1 ms at a time until the session has connected; the ms
// that took, or -1 after limit ms.
int MsUntilConnect(SessionRig &rig, int limit) {
    for (int ms = 1; ms <= limit; ++ms) {
        rig.Advance(1);
        if (rig.peer.Accept(0)) return ms;
    }
    return -1;
}

SessionRig::Tune Backoff(int firstMs, int maxMs, bool jitter = false) {
    return [=](Session::Options &o) {
        o.jitter = jitter;
        o.reconnectFirst = std::chrono::milliseconds(firstMs);
        o.reconnectMax = std::chrono::milliseconds(maxMs);
    };
}

// The daemon goes away with 10 requests pending: all 10 end as
// disconnected once, OnClosed still reaches the application, and the
// session comes back: connected again, registered again, restored, and a
// request that asked to wait goes out then.
TEST(SessionReconnect, TenPendingEndDisconnectedThenTheSessionIsRestored) {
    int closes = 0, restored = 0;
    ctel::Handlers h;
    h.OnClosed = [&](int32_t, int32_t) { ++closes; };
    SessionRig rig(
        [&](Session::Options &o) {
            Backoff(50, 5000)(o);
            o.onRestored = [&] { ++restored; };
        },
        h);
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(Register(rig));
    Session &s = *rig.session;
    Completions &d = rig.done;
    s.UserListReq(d.Track<answer::UserListReq>("users"));
    s.UserListReq(d.Track<answer::UserListReq>("users, waiting"));
    for (uint16_t i = 0; i < 3; ++i)
        s.List_EntryReq(0, i, d.Track<answer::List_EntryReq>("entry " + std::to_string(i)));
    s.HoldReq(d.Track<answer::HoldReq>("hold"));
    s.DialReq(nullptr, 0, 0, "5550123", 0, d.Track<answer::DialReq>("dial"));
    s.AlarmClock_ReadReq(d.Track<answer::AlarmClock_ReadReq>("alarms"));
    s.TAM_SendReq(6, 0, d.Track<answer::TAM_SendReq>("messages"));
    s.UserRemoveReq(4, d.Track<answer::UserRemoveReq>("remove"));
    EXPECT_EQ(s.pending(), 10u);
    rig.peer.CloseConnection();
    rig.peer.StopListening();
    ASSERT_TRUE(rig.RunUntilDone(10));
    for (const std::string &line : d.lines)
        EXPECT_NE(line.find(" disconnected"), line.npos) << line;
    EXPECT_EQ(d.lines.size(), 10u);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(s.reconnecting());
    EXPECT_FALSE(s.connected());
    d.Take();

    s.UserListReq(d.Track<answer::UserListReq>("at once"));
    s.UserListReq(d.Track<answer::UserListReq>(
                      "after", [](auto &r) { return std::to_string(std::get<0>(r)); }),
                  {.waitForReconnect = true});
    {
        std::string text = "wake", name = "Anna";
        const ctel_AlarmClock alarm{1, 2, 3, 4, 5, text.data(), name.data()};
        s.AlarmClock_WriteReq(alarm, d.Track<answer::AlarmClock_WriteReq>("alarm"),
                              {.waitForReconnect = true});
        text.assign("XXXX");
        name.assign("YYYY");
    }
    s.Process();
    EXPECT_EQ(d.Take(), std::vector<std::string>{"at once disconnected"});

    rig.peer.Listen();
    EXPECT_EQ(MsUntilConnect(rig, 100), 50);
    EXPECT_EQ(rig.Next(), kRegister) << "registered again before anything else";
    EXPECT_TRUE(s.reconnecting());
    ASSERT_TRUE(rig.Write(kRegistered));
    ASSERT_TRUE(rig.RunUntil([&] { return restored == 1; }));
    EXPECT_TRUE(s.connected());
    EXPECT_EQ(rig.Next(), "04 00 09 00") << "the requests that waited";
    EXPECT_EQ(rig.Next(), ToHex(Hex("50 00 78 00 01 02 03 04 05 " + TextHex("wake", 20) +
                                    TextHex("Anna", 51))));
    ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));
    ASSERT_TRUE(rig.RunUntilDone(2));
    EXPECT_EQ(d.Take(), (std::vector<std::string>{"alarm sent", "after answered: 0"}));
    for (const auto &[label, runs] : d.runs) EXPECT_EQ(runs, 1) << label;
}

// The waits between attempts double from reconnectFirst up to
// reconnectMax; with jitter each lies between half of it and all of it;
// and a connection that stayed up for reconnectMax starts afresh.
TEST(SessionReconnect, BackoffDoublesToItsLimitWithJitter) {
    SessionRig rig(Backoff(10, 40));
    ASSERT_TRUE(rig.Open());
    rig.peer.StopListening();
    rig.peer.CloseConnection();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.session->reconnecting(); }));
    rig.Advance(10);  // the first attempt fails
    rig.Advance(20);  // the second
    rig.peer.Listen();
    EXPECT_EQ(MsUntilConnect(rig, 100), 40) << "doubled twice, at its limit";
    rig.peer.CloseConnection();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.session->reconnecting(); }));
    EXPECT_EQ(MsUntilConnect(rig, 100), 40) << "up for less than the limit: still backing off";
    rig.Advance(40);
    rig.peer.CloseConnection();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.session->reconnecting(); }));
    EXPECT_EQ(MsUntilConnect(rig, 100), 10) << "up for the limit: afresh";

    SessionRig jittered(Backoff(40, 40, true));
    ASSERT_TRUE(jittered.Open());
    for (int i = 0; i < 20; ++i) {
        jittered.peer.CloseConnection();
        ASSERT_TRUE(jittered.RunUntil([&] { return jittered.session->reconnecting(); }));
        const int ms = MsUntilConnect(jittered, 100);
        EXPECT_GE(ms, 20);
        EXPECT_LE(ms, 40);
    }
}

// A registration refused after a reconnect stops reconnecting: the
// application hears why, what waited for the session ends as
// disconnected, and once this connection goes no attempt follows.
TEST(SessionReconnect, RefusedRegistrationStopsReconnecting) {
    std::vector<int> refused;
    SessionRig rig([&](Session::Options &o) {
        Backoff(50, 5000)(o);
        o.onRegistrationRefused = [&](uint16_t code) { refused.push_back(code); };
    });
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(Register(rig));
    rig.peer.CloseConnection();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.session->reconnecting(); }));
    rig.session->UserListReq(rig.done.Track<answer::UserListReq>("waited"),
                             {.waitForReconnect = true});
    EXPECT_EQ(MsUntilConnect(rig, 100), 50);
    EXPECT_EQ(rig.Next(), kRegister);
    ASSERT_TRUE(rig.Write(FrameHex(0, "01 00 01 00")));
    ASSERT_TRUE(rig.RunUntilDone(1));
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"waited disconnected"});
    EXPECT_EQ(refused, std::vector<int>{1});
    EXPECT_FALSE(rig.session->reconnecting());
    rig.peer.CloseConnection();
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.session->connected(); }));
    EXPECT_EQ(MsUntilConnect(rig, 10000), -1);
}

// 100 daemon restarts in a row, each with requests in flight, answered,
// queued and cancelled: every request completes exactly once, on the
// loop's thread, and nothing is left (LeakSanitizer checks the rest).
TEST(SessionReconnect, HundredRestartsWithRequestsInFlight) {
    int restored = 0;
    std::size_t made = 0;
    {
        SessionRig rig([&](Session::Options &o) {
            Backoff(5, 5)(o);
            o.onRestored = [&] { ++restored; };
        });
        ASSERT_TRUE(rig.Open());
        ASSERT_TRUE(Register(rig));
        Session &s = *rig.session;
        Completions &d = rig.done;
        for (int round = 0; round < 100; ++round) {
            const std::string r = std::to_string(round) + " ";
            s.UserListReq(d.Track<answer::UserListReq>(r + "users"));
            s.HoldReq(d.Track<answer::HoldReq>(r + "hold"));
            s.List_EntryReq(1, 0, d.Track<answer::List_EntryReq>(r + "entry"));
            s.List_EntryReq(1, 0, d.Track<answer::List_EntryReq>(r + "entry, waiting"));
            const ctel::Request gone =
                s.SnoopReq("a", "b", 0, d.Track<answer::SnoopReq>(r + "snoop, cancelled"));
            s.TAM_SendReq(1, 0, d.Track<answer::TAM_SendReq>(r + "menu"));
            s.Cancel(gone);
            made += 6;
            ASSERT_EQ(rig.Next(), "04 00 09 00");
            ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));
            ASSERT_TRUE(rig.RunUntil([&] { return d.runs[r + "users"] == 1; }));
            rig.peer.CloseConnection();
            ASSERT_TRUE(rig.RunUntil([&] { return s.reconnecting() && !s.connected(); }));
            ASSERT_EQ(MsUntilConnect(rig, 10), 5);
            ASSERT_EQ(rig.Next(), kRegister);
            ASSERT_TRUE(rig.Write(kRegistered));
            ASSERT_TRUE(rig.RunUntil([&] { return restored == round + 1; }));
        }
        // Left pending when the session goes: cancelled by its destructor.
        s.UserListReq(d.Track<answer::UserListReq>("last"));
        ++made;
        EXPECT_EQ(rig.Next(), "04 00 09 00");
        rig.session.reset();
        EXPECT_EQ(d.lines.size(), made);
        for (const auto &[label, runs] : d.runs) EXPECT_EQ(runs, 1) << label;
        EXPECT_EQ(d.runs.size(), made);
        EXPECT_EQ(d.offThread, 0);
        EXPECT_EQ(d.lines.back(), "last cancelled");
    }
    EXPECT_EQ(restored, 100);
}

// The transport's own loop, run with the session's timeout: a request
// times out in the round its time is up, without rounds in between.
TEST(SessionLoops, SocketListRunWithTheSessionsTimeout) {
    msgio_SocketList *list = msgio_SocketList_New();
    ASSERT_NE(list, nullptr);
    {
        SessionRig rig([&](Session::Options &o) {
            o.clock = nullptr;  // the real one
            o.loop = Session::Loop::socketList;
            o.socketList = list;
        });
        ASSERT_TRUE(rig.Open());
        Session &s = *rig.session;
        const auto start = std::chrono::steady_clock::now();
        s.UserListReq(rig.done.Track<answer::UserListReq>("first"), {.timeout = 30ms});
        int rounds = 0;
        while (rig.done.lines.empty() && rounds < 100) {
            msgio_SocketList_Run(list, s.TimeoutMs());
            s.Process();
            ++rounds;
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
        EXPECT_LE(rounds, 3);
        EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"first timedOut"});

        EXPECT_EQ(rig.Next(), "04 00 09 00");
        ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));  // late: frees the place at once
        s.UserListReq(rig.done.Track<answer::UserListReq>(
                          "second", [](auto &r) { return std::to_string(std::get<0>(r)); }),
                      {.timeout = 30ms});
        while (rig.done.lines.empty() && rounds < 200) {
            if (rig.peer.ReadFrame(0).size() == 4) {
                ASSERT_TRUE(rig.Write(FrameHex(9, "01 00 03 00 01 41 05")));
            }
            msgio_SocketList_Run(list, s.TimeoutMs());
            s.Process();
            ++rounds;
        }
        EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"second answered: 1"});
    }
    msgio_SocketList_Free(list);
}

// An application's own poll() loop: the descriptor and events are read
// every round, since they change when the session reconnects.
TEST(SessionLoops, OwnPollLoopReadsTheDescriptorEveryRound) {
    SessionRig rig([&](Session::Options &o) {
        o.clock = nullptr;
        o.loop = Session::Loop::handle;
        o.jitter = false;
        o.reconnectFirst = 5ms;
    });
    ASSERT_TRUE(rig.Open());
    Session &s = *rig.session;
    int rounds = 0;
    auto round = [&] {
        pollfd p{s.fd(), s.events(), 0};
        ::poll(&p, p.fd >= 0 ? 1 : 0, s.TimeoutMs());
        s.Process();
        ++rounds;
    };
    auto count = [](auto &r) { return std::to_string(std::get<0>(r)); };
    s.UserListReq(rig.done.Track<answer::UserListReq>("before", count));
    EXPECT_EQ(rig.Next(), "04 00 09 00");
    ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));
    while (rig.done.lines.empty() && rounds < 100) round();
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"before answered: 0"});

    rig.peer.CloseConnection();
    while (s.connected() && rounds < 200) round();
    EXPECT_EQ(s.fd(), -1);
    while (!s.connected() && rounds < 300) round();  // sleeps in poll for the back-off
    ASSERT_TRUE(rig.peer.Accept());
    s.UserListReq(rig.done.Track<answer::UserListReq>("after", count));
    EXPECT_EQ(rig.Next(), "04 00 09 00");
    ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));
    while (rig.done.lines.empty() && rounds < 400) round();
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"after answered: 0"});
    EXPECT_LT(rounds, 50) << "the loop spun instead of waiting";
}

}  // namespace
}  // namespace libctel::test
