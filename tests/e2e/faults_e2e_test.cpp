// The simulator's faults as an application meets them: through the ctel
// program and through the library on the real socket.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

// Runs the simulator with a fault set in advance and checks how the ctel program and the library
// come through it. A test orders the fault over the control client, then makes the request whose
// answer it spoils; in the other order the answer could arrive intact. The trailing 1 limits the
// fault to one answer, so later requests serve as a check that service goes on. The root is
// declared before the simulator, so the process is ended before its directory is removed.
class Faulted : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << "telmuxd-sim did not start"; }
    void Ctl(const std::vector<std::string> &args) {
        const Result r = RunSimCtl(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_EQ(r.out, "ok\n");
    }

    Root root;
    Sim sim;
};

TEST_F(Faulted, TheToolWaitsForADroppedOrLateAnswerAndLosesACutOne) {
    struct Case {
        std::vector<std::string> fault;
        int exitCode;
        const char *stderrHas;
        long atLeastMs;
    };
    // The 500 ms limit given to ctel decides the outcome: a 400 ms delay still fits and exits with
    // 0, while a missing answer runs into the limit and exits with 3. A cut is noticed at once,
    // hence its lower bound of 0.
    const Case cases[] = {
        {{"fault", "drop", "UserList", "1"}, 3, "(waited for UserList)", 500},
        {{"fault", "corrupt", "UserList", "class", "1"}, 3, "(waited for UserList)", 500},
        {{"fault", "delay", "UserList", "400", "1"}, 0, "", 400},
        {{"fault", "corrupt", "UserList", "cut", "1"}, 4, "closed the connection", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault[1] + " " + c.fault.back());
        Ctl(c.fault);
        const Result r = RunCtel({"--timeout", "500", "users"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty stderrHas is found at position 0 in whatever text there is, so the delay case
        // puts no condition on stderr.
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        EXPECT_GE(r.ms, c.atLeastMs);
        // The fault was one request's: the next run gets its answer.
        EXPECT_EQ(RunCtel({"--timeout", "500", "users"}).exitCode, 0);
    }
}

TEST_F(Faulted, MonitorShowsADuplicatedAnswerTwiceAndEndsWith4OnARestart) {
    // Must be set before the monitor starts, because the monitor's own registration is the request
    // that uses it up.
    Ctl({"fault", "duplicate", "Register", "1"});
    CtelProcess monitor({"--json", "monitor"});
    ASSERT_TRUE(monitor.WaitForOutput("Register"));
    Ctl({"restart", "keep"});
    // Signal 0 sends nothing: the monitor has to end by itself when the restart takes its
    // connection away.
    const Result r = monitor.Finish(0, 5000);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    std::size_t registers = 0;
    for (const nlohmann::json &j : r.Json()) registers += j["event"] == "Register" ? 1 : 0;
    EXPECT_EQ(registers, 2u) << r.out;
}

TEST_F(Faulted, TheLibraryReportsAShortAnswerDropsAnUnknownClassAndSeesACut) {
    Loop loop;
    App app;
    app.h.OnUserList = [&](uint16_t count, ctel::UniqueUserArray) {
        app.log.push_back("UserList " + std::to_string(count));
    };
    app.h.OnError = [&](int32_t code, auto) { app.log.push_back("Error " + std::to_string(code)); };
    app.h.OnGetProfile = [&](uint8_t, uint8_t, uint16_t) { app.log.push_back("GetProfile"); };
    ASSERT_GE(app.Connect(loop, 1), 0);

    Ctl({"fault", "corrupt", "UserList", "short", "1"});
    ASSERT_GE(app.client.UserListReq(), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("Error"); }));
    // Comparing the whole log also proves that OnUserList did not run for the short answer.
    EXPECT_EQ(app.log, std::vector<std::string>{"Error " + std::to_string(CTEL_ERR_SHORT)});

    // The answer of an unknown class goes unseen; the one after it comes.
    app.log.clear();
    Ctl({"fault", "corrupt", "UserList", "class", "1"});
    ASSERT_GE(app.client.UserListReq(), 0);
    // A missing answer cannot be waited for, so this second request supplies an event that marks
    // the point where the first answer would have been seen.
    ASSERT_GE(app.client.GetProfileReq(2), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("GetProfile"); }));
    EXPECT_EQ(app.log, std::vector<std::string>{"GetProfile"});

    app.log.clear();
    Ctl({"fault", "corrupt", "UserList", "cut", "1"});
    ASSERT_GE(app.client.UserListReq(), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.closed; }));
    EXPECT_FALSE(app.Saw("UserList"));
}

}  // namespace
}  // namespace e2e
