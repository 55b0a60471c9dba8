// ctel::Session against the simulator over the real socket: a request of
// each family ends as the daemon answers it, cancelling before and after
// the answer, the daemon cutting the connection or going away under
// requests in flight, and answers the simulator drops, delays or sends
// twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "support/session_completions.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ctel::Session;
using ctel::Status;
using libctel::test::Completions;
using libctel::test::RunSessionUntil;
namespace answer = ctel::answer;

std::string Text(const char *s) { return s == nullptr ? "null" : s; }

// `telmuxd-sim ctl ARGS...`; the answer line.
std::string Ctl(const std::vector<std::string> &args) { return RunSimCtl(args).out; }

class SessionE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << "telmuxd-sim did not start"; }

    // A session of application 1, opened; tune changes its options.
    void Open(const std::function<void(Session::Options &)> &tune = {},
              ctel::Handlers handlers = {}) {
        Session::Options o;
        o.appId = 1;
        o.onRestored = [this] { ++restored; };
        if (tune) tune(o);
        session = std::make_unique<Session>(std::move(o), std::move(handlers));
        ASSERT_GE(session->Open(), 0);
    }
    // Registers user on endpoint; true once that was answered.
    bool Register(uint16_t user = 1, uint8_t endpoint = 1) {
        bool ok = false;
        session->RegisterReq(user, endpoint, [&ok](ctel::Outcome<answer::RegisterReq> o) {
            ok = o.status() == Status::answered;
        });
        return RunUntil([&] { return ok; }) && ok;
    }
    // Rounds of the session's own loop until pred holds; false after
    // limitMs, which only bounds the wait.
    bool RunUntil(const std::function<bool()> &pred, int limitMs = 10000) {
        return RunSessionUntil(*session, pred, 20, std::chrono::milliseconds(limitMs));
    }
    bool RunUntilDone(std::size_t n) {
        return RunUntil([&] { return done.lines.size() >= n; });
    }
    // Handlers that note the count of every user list reaching them (none
    // should, while a request waits for it) in stray.
    ctel::Handlers StrayUserLists() {
        ctel::Handlers h;
        h.OnUserList = [this](uint16_t count, ctel::UniqueUserArray) {
            stray.push_back(std::to_string(count));
        };
        return h;
    }
    // Every request made so far completed exactly once, on this thread.
    void ExpectEachOnce(std::size_t made) {
        EXPECT_EQ(done.runs.size(), made);
        for (const auto &[label, runs] : done.runs) EXPECT_EQ(runs, 1) << label;
        EXPECT_EQ(done.offThread, 0);
        EXPECT_EQ(session->pending(), 0u);
    }

    Root root;
    Sim sim;
    Completions done;
    int restored = 0;
    std::vector<std::string> stray;    // user lists that reached a handler
    std::unique_ptr<Session> session;  // last: its completions use the rest
};

// ---- Each family, each way the simulator ends a request ---------------------

struct FamilyCase {
    const char *name;
    std::function<void(Session &, Completions &)> start;
    std::string line;  // the one completion's line
};

std::string UserName(answer::UserGetNameReq &r) {
    auto &[id, code, name] = r;
    return std::to_string(id) + " " + std::to_string(code) + " " + Text(name.get());
}

const std::vector<FamilyCase> &FamilyCases() {
    static const std::vector<FamilyCase> cases = {
        {"UserAnswered",
         [](Session &s, Completions &d) {
             s.UserGetNameReq(2, d.Track<answer::UserGetNameReq>("name", UserName));
         },
         "name answered: 2 0 Ben"},
        {"UserRefused",
         [](Session &s, Completions &d) {
             s.UserGetNameReq(99, d.Track<answer::UserGetNameReq>("name", UserName));
         },
         "name refused 1: 99 1 null"},
        {"DialAnswered",
         [](Session &s, Completions &d) {
             s.DialReq(nullptr, 0, 1, "5550123", 0, d.Track<answer::DialReq>("dial", [](auto &r) {
                 return "code " + std::to_string(std::get<2>(r));
             }));
         },
         "dial answered: code 0"},
        {"CallControlRefusedWithoutACall",
         [](Session &s, Completions &d) { s.HoldReq(d.Track<answer::HoldReq>("hold")); },
         "hold refused 255"},
        {"ListAnswered",
         [](Session &s, Completions &d) {
             s.List_InfoReq(1, d.Track<answer::List_InfoReq>("info", [](auto &r) {
                 return std::to_string(std::get<2>(r)) + " entries, " +
                        std::to_string(std::get<3>(r)) + " new";
             }));
         },
         "info answered: 3 entries, 2 new"},
        {"ListRemovalOfAMissingEntryTimesOut",
         [](Session &s, Completions &d) {
             s.List_RemoveReq(0, 999, d.Track<answer::List_RemoveReq>("remove"),
                              {.timeout = 200ms});
         },
         "remove timedOut"},
        {"ListClearSent",
         [](Session &s, Completions &d) {
             s.List_ClearReq(2, d.Track<answer::List_ClearReq>("clear"));
         },
         "clear sent"},
        {"SettingsAnswered",
         [](Session &s, Completions &d) {
             s.AlarmClock_ReadReq(d.Track<answer::AlarmClock_ReadReq>("alarms", [](auto &r) {
                 std::string out;
                 for (const ctel_AlarmClock *a : std::get<0>(r).records())
                     out += Text(a->text) + "/" + Text(a->name) + " ";
                 return out;
             }));
         },
         "alarms answered: Wake up/Anna Weekend/Ben / "},
        {"MachineAnsweredInSeveralFrames",
         [](Session &s, Completions &d) {
             s.TAM_DialReq(3, d.Track<answer::TAM_DialReq>("machine", [](auto &r) {
                 std::string out;
                 for (const auto &p : r.parts) out += std::to_string(p.index()) + " ";
                 return out + (r.last ? Text(std::get<0>(*r.last).get()) : "no menu");
             }));
         },
         "machine answered: 0 Hauptmen\xfc"},
    };
    return cases;
}

void PrintTo(const FamilyCase &c, std::ostream *os) { *os << c.name; }

class SessionFamiliesE2E : public SessionE2E, public ::testing::WithParamInterface<FamilyCase> {};

// The request completes once, never inside its call, and nothing else of
// it is left: a user list made afterwards is answered on its own.
TEST_P(SessionFamiliesE2E, EndsAsTheSimulatorAnswers) {
    Open();
    ASSERT_TRUE(Register());
    GetParam().start(*session, done);
    EXPECT_TRUE(done.lines.empty()) << "a completion ran inside the request call";
    ASSERT_TRUE(RunUntilDone(1));
    session->UserListReq(done.Track<answer::UserListReq>("users"));
    ASSERT_TRUE(RunUntilDone(2));
    EXPECT_EQ(done.Take(), (std::vector<std::string>{GetParam().line, "users answered"}));
    ExpectEachOnce(2);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionFamiliesE2E, ::testing::ValuesIn(FamilyCases()),
                         [](const auto &p) { return std::string(p.param.name); });

// A call's progress goes to the whole line, whoever caused it, and a call
// control is answered by the progress it leads to: a hold made while the
// dial's progress (dialling, alerting, connected) is still coming is not
// completed by it; those frames reach the handler, and each call control
// gets its own value.
TEST_F(SessionE2E, CallControlsTakeOnlyTheirOwnProgress) {
    std::vector<int> unasked;
    ctel::Handlers h;
    h.OnCallProgress = [&](uint8_t progress) { unasked.push_back(progress); };
    Open({}, h);
    ASSERT_TRUE(Register());
    const auto progress = [](auto &r) { return std::to_string(std::get<0>(r)); };
    session->DialReq(nullptr, 0, 1, "5550123", 0, done.Track<answer::DialReq>("dial"));
    session->HoldReq(done.Track<answer::HoldReq>("hold", progress));
    session->RetrieveReq(done.Track<answer::RetrieveReq>("retrieve", progress));
    session->CallProgressReq(9, done.Track<answer::CallProgressReq>("progress", progress));
    session->DisconnectReq(0, done.Track<answer::DisconnectReq>("disconnect", progress));
    session->HoldReq(done.Track<answer::HoldReq>("hold, no call", progress));
    ASSERT_TRUE(RunUntilDone(6));
    EXPECT_EQ(done.Take(),
              (std::vector<std::string>{"dial answered", "hold answered: 4", "retrieve answered: 5",
                                        "progress answered: 9", "disconnect answered: 6",
                                        "hold, no call refused 255: 255"}));
    EXPECT_EQ(unasked, (std::vector<int>{1, 2, 3}));
}

// ---- Cancelling ------------------------------------------------------------

std::string UserCount(answer::UserListReq &r) { return std::to_string(std::get<0>(r)) + " users"; }

// Cancelled before its answer: it completes as cancelled (from the loop,
// not inside Cancel), and its answer, which the simulator still sends, is
// dropped: the next user list waits for it and gets its own, which shows
// the user created in between. Cancelled after the answer came, even
// before its completion ran, or a second time: nothing happens.
TEST_F(SessionE2E, CancelBeforeAndAfterTheAnswer) {
    msgio_SocketList *list = msgio_SocketList_New();
    ASSERT_NE(list, nullptr);
    Open(
        [list](Session::Options &o) {
            o.loop = Session::Loop::socketList;
            o.socketList = list;
        },
        StrayUserLists());
    ASSERT_TRUE(Register());

    const ctel::Request first = session->UserListReq(done.Track<answer::UserListReq>("first"));
    EXPECT_TRUE(session->Cancel(first));
    EXPECT_TRUE(done.lines.empty()) << "the completion ran inside Cancel";
    EXPECT_FALSE(session->Cancel(first));
    session->UserCreateReq("Zoe", done.Track<answer::UserCreateReq>("create"));
    session->UserListReq(done.Track<answer::UserListReq>("second", UserCount));
    ASSERT_TRUE(RunUntilDone(3));
    EXPECT_EQ(done.Take(), (std::vector<std::string>{"first cancelled", "create answered",
                                                     "second answered: 3 users"}));
    EXPECT_TRUE(stray.empty()) << "the cancelled request's answer reached the handler";

    // The answer is in, its completion not run yet: too late to cancel.
    const ctel::Request late =
        session->UserGetNameReq(1, done.Track<answer::UserGetNameReq>("name", UserName));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (session->TimeoutMs() != 0 && std::chrono::steady_clock::now() < end)
        msgio_SocketList_Run(list, 20);
    EXPECT_FALSE(session->Cancel(late));
    session->Process();
    EXPECT_FALSE(session->Cancel(late));
    EXPECT_EQ(done.Take(), std::vector<std::string>{"name answered: 1 0 Anna"});
    ExpectEachOnce(4);
    session.reset();
    msgio_SocketList_Free(list);
}

// ---- The connection cut, the daemon gone -----------------------------------

// Requests the simulator never answers (the removal of entries it does not
// have), one waiting behind the other for its place, stay pending until
// the connection goes.
void MakeUnanswered(Session &s, Completions &d, const std::string &tag, int n) {
    for (int i = 0; i < n; ++i)
        s.List_RemoveReq(0, 990, d.Track<answer::List_RemoveReq>(tag + std::to_string(i)),
                         {.timeout = 60s});
}

// `drop conn:1`: what was pending ends as disconnected, the application
// still hears of the close, and the session comes back by itself on a new
// connection with the same registration; a request that asked to wait goes
// out then.
TEST_F(SessionE2E, ConnectionDroppedEndsPendingAsDisconnectedThenRestores) {
    int closes = 0;
    ctel::Handlers h;
    h.OnClosed = [&](int32_t, int32_t) { ++closes; };
    Open({}, h);
    ASSERT_TRUE(Register(2, 7));
    MakeUnanswered(*session, done, "remove ", 3);
    session->Run(0);
    ASSERT_EQ(Ctl({"drop", "conn:1"}), "ok\n");
    ASSERT_TRUE(RunUntilDone(3));
    EXPECT_EQ(done.Take(),
              (std::vector<std::string>{"remove 0 disconnected", "remove 1 disconnected",
                                        "remove 2 disconnected"}));
    EXPECT_EQ(closes, 1);
    session->UserListReq(done.Track<answer::UserListReq>("waited", UserCount),
                         {.waitForReconnect = true});
    ASSERT_TRUE(RunUntil([&] { return restored == 1 && done.lines.size() == 1; }));
    EXPECT_EQ(done.Take(), std::vector<std::string>{"waited answered: 2 users"});
    EXPECT_EQ(Ctl({"conns"}), "ok 2:app=1,user=2,calls=0\n");
    EXPECT_EQ(
        Ctl({"expect", "Register", "userId=2", "endpoint=7", "app=1", "conn:2"}).rfind("ok ", 0),
        0u);
    ExpectEachOnce(4);
}

// The daemon killed with 10 requests pending (sent and unanswered, or
// waiting in the session for their place): all 10 end as disconnected,
// once each; a new daemon comes up, and the session connects, registers
// again the same user and endpoint, and says it is restored.
TEST_F(SessionE2E, DaemonKilledWithTenPendingThenRestored) {
    Open();
    ASSERT_TRUE(Register(2, 7));
    ASSERT_TRUE(sim.Pause());
    session->UserListReq(done.Track<answer::UserListReq>("users"));
    session->UserListReq(done.Track<answer::UserListReq>("users, waiting"));
    for (uint16_t i = 0; i < 2; ++i)
        session->List_EntryReq(1, i,
                               done.Track<answer::List_EntryReq>("entry " + std::to_string(i)));
    session->HoldReq(done.Track<answer::HoldReq>("hold"));
    session->AlarmClock_ReadReq(done.Track<answer::AlarmClock_ReadReq>("alarms"));
    session->TAM_SendReq(6, 0, done.Track<answer::TAM_SendReq>("machine"));
    MakeUnanswered(*session, done, "remove ", 3);
    session->Run(0);
    EXPECT_EQ(session->pending(), 10u);
    sim.Stop(SIGKILL);
    ASSERT_TRUE(RunUntilDone(10));
    for (const std::string &line : done.lines)
        EXPECT_NE(line.find(" disconnected"), line.npos) << line;
    EXPECT_TRUE(session->reconnecting());

    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(RunUntil([&] { return restored == 1; }));
    EXPECT_TRUE(session->connected());
    EXPECT_EQ(Ctl({"conns"}), "ok 1:app=1,user=2,calls=0\n");
    EXPECT_EQ(Ctl({"expect", "Register", "userId=2", "endpoint=7", "app=1"}).rfind("ok ", 0), 0u);
    session->UserListReq(done.Track<answer::UserListReq>("after", UserCount));
    ASSERT_TRUE(RunUntilDone(11));
    EXPECT_EQ(done.lines.back(), "after answered: 2 users");
    ExpectEachOnce(11);
}

// 100 daemon restarts in a row, each with requests answered, in flight,
// waiting and cancelled: every request completes exactly once, on the
// loop's thread, the session is restored each time, and nothing leaks
// (LeakSanitizer checks that in the sanitizer build).
TEST_F(SessionE2E, HundredRestartsWithRequestsInFlight) {
    Open([](Session::Options &o) {
        o.reconnectFirst = 2ms;
        o.reconnectMax = 10ms;
    });
    ASSERT_TRUE(Register());
    std::size_t made = 0;
    for (int round = 0; round < 100; ++round) {
        const std::string r = std::to_string(round) + " ";
        session->UserListReq(done.Track<answer::UserListReq>(r + "users"));
        ASSERT_TRUE(RunUntil([&] { return done.runs[r + "users"] == 1; })) << r;
        ASSERT_TRUE(sim.Pause());
        session->UserListReq(done.Track<answer::UserListReq>(r + "users, in flight"));
        session->UserListReq(done.Track<answer::UserListReq>(r + "users, waiting"));
        const ctel::Request gone =
            session->SnoopReq("a", "b", 0, done.Track<answer::SnoopReq>(r + "snoop, cancelled"));
        session->TAM_SendReq(1, 0, done.Track<answer::TAM_SendReq>(r + "machine"));
        MakeUnanswered(*session, done, r + "remove ", 2);
        session->Cancel(gone);
        made += 7;
        session->Run(0);
        sim.Stop(SIGKILL);
        ASSERT_TRUE(sim.Start()) << r;
        ASSERT_TRUE(RunUntil([&] { return restored == round + 1; })) << r;
        ASSERT_EQ(done.lines.size(), made) << r;
    }
    session->UserListReq(done.Track<answer::UserListReq>("last"));
    ++made;
    session.reset();  // cancels what is pending
    EXPECT_EQ(done.lines.back(), "last cancelled");
    EXPECT_EQ(done.runs.size(), made);
    for (const auto &[label, runs] : done.runs) EXPECT_EQ(runs, 1) << label;
    EXPECT_EQ(done.offThread, 0);
    EXPECT_EQ(restored, 100);
}

// ---- The simulator's faults -------------------------------------------------

struct DroppedCase {
    const char *name;
    const char *type;  // the request whose answer the simulator drops
    std::function<void(Session &, Completions &)> start;
};

// A request of each family whose answer the simulator drops times out,
// once, and the next request of its kind after the grace period is
// answered.
TEST_F(SessionE2E, DroppedAnswersTimeOut) {
    const ctel::RequestOptions quick{.timeout = 100ms};
    const std::vector<DroppedCase> cases = {
        {"name", "UserGetName",
         [&](Session &s, Completions &d) {
             s.UserGetNameReq(2, d.Track<answer::UserGetNameReq>("name"), quick);
         }},
        {"hold", "Hold",
         [&](Session &s, Completions &d) { s.HoldReq(d.Track<answer::HoldReq>("hold"), quick); }},
        {"info", "ListInfo",
         [&](Session &s, Completions &d) {
             s.List_InfoReq(1, d.Track<answer::List_InfoReq>("info"), quick);
         }},
        {"alarms", "AlarmClockRead",
         [&](Session &s, Completions &d) {
             s.AlarmClock_ReadReq(d.Track<answer::AlarmClock_ReadReq>("alarms"), quick);
         }},
        {"machine", "Dial",
         [&](Session &s, Completions &d) {
             s.TAM_DialReq(3, d.Track<answer::TAM_DialReq>("machine"), quick);
         }},
    };
    Open();
    ASSERT_TRUE(Register());
    for (const DroppedCase &c : cases) {
        ASSERT_EQ(Ctl({"fault", "drop", c.type, "1"}), "ok\n") << c.type;
        c.start(*session, done);
        ASSERT_TRUE(RunUntilDone(1)) << c.type;
        EXPECT_EQ(done.Take(), std::vector<std::string>{std::string(c.name) + " timedOut"});
    }
    EXPECT_EQ(Ctl({"faults"}), "ok\n");
}

// The answer to the first user list is dropped: it times out, the second
// waits unsent through the first's grace period (twice its timeout) and
// then gets its own answer, which shows the user created meanwhile.
TEST_F(SessionE2E, SecondRequestWaitsForTheGracePeriodOfADroppedAnswer) {
    Open();
    ASSERT_TRUE(Register());
    ASSERT_EQ(Ctl({"fault", "drop", "UserList", "1"}), "ok\n");
    const auto start = std::chrono::steady_clock::now();
    session->UserListReq(done.Track<answer::UserListReq>("first"), {.timeout = 150ms});
    session->UserListReq(done.Track<answer::UserListReq>("second", UserCount));
    session->UserCreateReq("Zoe", done.Track<answer::UserCreateReq>("create"));
    ASSERT_TRUE(RunUntilDone(3));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    EXPECT_EQ(done.Take(), (std::vector<std::string>{"create answered", "first timedOut",
                                                     "second answered: 3 users"}));
    ExpectEachOnce(3);
}

// A delayed answer that comes after its request timed out, within the
// grace period: dropped, and the next user list goes out then and gets
// its own.
TEST_F(SessionE2E, LateAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
    Open({}, StrayUserLists());
    ASSERT_TRUE(Register());
    ASSERT_EQ(Ctl({"fault", "delay", "UserList", "400", "1"}), "ok\n");
    session->UserListReq(done.Track<answer::UserListReq>("first"), {.timeout = 200ms});
    session->UserListReq(done.Track<answer::UserListReq>("second", UserCount));
    session->UserCreateReq("Zoe", done.Track<answer::UserCreateReq>("create"));
    ASSERT_TRUE(RunUntilDone(3));
    EXPECT_EQ(done.Take(), (std::vector<std::string>{"create answered", "first timedOut",
                                                     "second answered: 3 users"}));
    EXPECT_TRUE(stray.empty()) << "the late answer reached the handler";
    ExpectEachOnce(3);
}

// A duplicated answer completes its own request only: both copies are in
// before the session reads (the simulator has handled the user creation
// sent after the list), the copy reaches the handler, and the user list
// waiting behind it goes out only then and gets its own answer.
TEST_F(SessionE2E, DuplicatedAnswerDoesNotCompleteALaterRequest) {
    Open({}, StrayUserLists());
    ASSERT_TRUE(Register());
    ASSERT_EQ(Ctl({"fault", "duplicate", "UserList", "1"}), "ok\n");
    session->UserListReq(done.Track<answer::UserListReq>("first", UserCount));
    session->UserListReq(done.Track<answer::UserListReq>("second", UserCount));
    session->UserCreateReq("Zoe", done.Track<answer::UserCreateReq>("create"));
    ASSERT_EQ(Ctl({"expect", "UserCreate", "within:10"}).rfind("ok ", 0), 0u);
    ASSERT_TRUE(RunUntilDone(3));
    EXPECT_EQ(done.Take(), (std::vector<std::string>{"first answered: 2 users", "create answered",
                                                     "second answered: 3 users"}));
    EXPECT_EQ(stray, std::vector<std::string>{"2"});
    ExpectEachOnce(3);
}

}  // namespace
}  // namespace e2e
