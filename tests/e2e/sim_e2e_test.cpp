// The simulator as a development tool, driven as a developer would: ctel in
// separate processes, the bundled control client, scenario files, captures
// and their replay.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "e2e_support.h"

namespace e2e {
namespace {

using nlohmann::json;

class SimTool : public ::testing::Test {
protected:
    Root root;
    Sim sim;
};

// The last event of that name, or null.
json Last(const Result &r, const std::string &name) {
    json last;
    for (const json &j : r.Json())
        if (j["event"] == name) last = j;
    return last;
}

std::vector<int> Progress(const Result &r) {
    std::vector<int> out;
    for (const json &j : r.Json())
        if (j["event"] == "CallProgress") out.push_back(j["progress"]);
    return out;
}

TEST_F(SimTool, DialInOneProcessAndHangUpInAnother) {
    ASSERT_TRUE(sim.Start());
    const Result dial = RunCtel({"--json", "dial", "5550123"});
    ASSERT_EQ(dial.exitCode, 0) << dial.err;
    EXPECT_EQ(RunSimCtl({"conns"}).out, "ok\n");
    EXPECT_NE(RunSimCtl({"state"}).out.find(" calls=1"), std::string::npos);
    // The second process learns the call from the type-20 frame at register.
    const Result hold = RunCtel({"--json", "hold"});
    EXPECT_EQ(Progress(hold), std::vector<int>{4});
    const Result hangup = RunCtel({"--json", "hangup", "--call", "first"});
    ASSERT_EQ(hangup.exitCode, 0) << hangup.err;
    EXPECT_EQ(hangup.Event("CallInfo")["call1"]["call_id"], 1) << hangup.out;
    EXPECT_EQ(Last(hangup, "CallInfo")["call1"]["call_id"], 255);
    EXPECT_EQ(Progress(hangup), std::vector<int>{6});
    EXPECT_NE(RunSimCtl({"state"}).out.find(" calls=0"), std::string::npos);
}

TEST_F(SimTool, RingThenAnswer) {
    ASSERT_TRUE(sim.Start());
    CtelProcess answer({"--json", "answer", "--wait"});
    ASSERT_TRUE(answer.WaitForOutput("\"Register\""));
    const Result ring = RunSimCtl({"ring", "5550142", "Carla Maier"});
    EXPECT_EQ(ring.exitCode, 0) << ring.err;
    EXPECT_EQ(ring.out, "ok 1\n");
    ASSERT_TRUE(answer.WaitForOutput("\"progress\":3"));
    const Result r = answer.Finish(SIGINT);
    const json ind = r.Event("ConnectInd");
    EXPECT_EQ(ind["text"], "5550142") << r.out;
    EXPECT_EQ(ind["call1"]["long_text"], "Carla Maier");
    EXPECT_EQ(Progress(r), std::vector<int>{3}) << r.out;
    // Answered: in list 2, and the far end can end it.
    EXPECT_EQ(RunCtel({"--json", "calllist", "entry", "2", "0"}).Event("ListEntry")["text2"],
              "Carla Maier");
    EXPECT_EQ(RunSimCtl({"remote-hangup", "1"}).out, "ok\n");
    const Result bad = RunSimCtl({"remote-hangup", "1"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "error no call 1\n");
}

TEST_F(SimTool, NewMessageAppearsInTheAnsweringMachinesList) {
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ(RunSimCtl({"message", "5550111", "42"}).out, "ok 4\n");
    const Result r = RunCtel({"--json", "tam", "cmd", "6"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json last = Last(r, "DatedText");
    EXPECT_EQ(last["text"], "5550111") << r.out;
    EXPECT_EQ(last["a"], 4);
    EXPECT_EQ(last["time"]["span"], 42);
}

// Times count from the first registration, so the monitor sees every step;
// the simulator ends when the file is done, its status naming the failure.
TEST_F(SimTool, ScenarioFileDrivesAMonitor) {
    const std::string file = root.path() + "/device.scenario";
    std::ofstream(file) << "# an incoming call nobody takes\n"
                           "at 0.2 remote-hangup 1\n"
                           "at 0.1 ring 5550123 \"Doctor Berg\"\n"
                           "\n"
                           "at 0.3 message 5550123 15\n"
                           "at 0.3 user-add Gast\n"
                           "# no such call any more\n"
                           "at 0.4 remote-hangup 1\n";
    ASSERT_TRUE(sim.Start({"--scenario", file, "--scenario-exit"}));
    CtelProcess monitor({"--json", "monitor"});
    const Result r = monitor.Finish(0, 10000);
    EXPECT_EQ(r.exitCode, 4) << r.err;  // the daemon went away
    EXPECT_EQ(sim.Wait(), 3);           // one command failed
    std::vector<std::string> seen;
    for (const json &j : r.Json()) {
        std::string line = j["event"];
        // Appended in two steps: GCC 12 warns (-Wrestrict, wrongly) on
        // " " + std::string&& once inlined.
        if (j.contains("progress")) (line += " ") += std::to_string(j["progress"].get<int>());
        if (j.contains("list_index"))
            (line += " list ") += std::to_string(j["list_index"].get<int>());
        if (j["event"] == "CallInfo") (line += " calls ") += std::to_string(j["byte0"].get<int>());
        if (j["event"] == "ConnectInd") (line += " ") += j["call1"]["long_text"].get<std::string>();
        if (j["event"] == "UserCreate") (line += " ") += j["name"].get<std::string>();
        if (j["event"] == "ByteRecord")
            (line += " messages ") += std::to_string(j["record"]["byte1"].get<int>());
        seen.push_back(line);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Register", "ConnectInd Doctor Berg", "CallInfo calls 1",
                                        "CallInfo calls 0", "CallProgress 6", "ListInfo list 1",
                                        "ByteRecord messages 4", "UserCreate Gast", "Closed"}))
        << r.out;
}

// The same frames through ctel's trace hook and the simulator's tap, both
// whole after the simulator is killed; the replay of ctel's capture gives
// the next two clients the same events.
TEST_F(SimTool, CapturesOfBothSidesAndTheirReplay) {
    const std::string simFile = root.path() + "/sim.pcapng",
                      ctelFile = root.path() + "/ctel.pcapng";
    ASSERT_TRUE(sim.Start({"--capture", simFile}));
    const Result original = RunCtel({"--json", "--capture", ctelFile, "dial", "5550123"});
    ASSERT_EQ(original.exitCode, 0) << original.err;
    sim.Stop(SIGKILL);  // what was captured is whole up to the last frame

    const capture::ReadResult a = capture::Read(ctelFile), b = capture::Read(simFile);
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(b.error, "");
    ASSERT_EQ(a.records.size(), 9u);  // register, dial; 7 frames back
    ASSERT_EQ(a.records.size(), b.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.records[i].bytes, b.records[i].bytes);
        EXPECT_EQ(a.records[i].direction, b.records[i].direction);
        EXPECT_EQ(a.records[i].connection, 1u);
        EXPECT_EQ(b.records[i].connection, 1u);
        EXPECT_LE(b.records[i > 0 ? i - 1 : 0].micros, b.records[i].micros);
    }
    EXPECT_EQ(a.records[0].direction, capture::Direction::kToDaemon);
    EXPECT_EQ(a.records[0].bytes[2], 0);  // register
    EXPECT_EQ(a.records[1].direction, capture::Direction::kFromDaemon);

    Sim replay;
    ASSERT_TRUE(replay.Start({"--replay", ctelFile}));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Result r = RunCtel({"--json", "dial", "5550123"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, original.out);
    }
}

// Against a transport without the trace hook (the device's), --capture says
// so and ends with the bad-usage status; --trace says so and goes on.
TEST_F(SimTool, CaptureNeedsTheTraceHook) {
    ASSERT_TRUE(sim.Start());
    const auto run = [](const std::vector<std::string> &args) {
        return CtelProcess(args, "", CTEL_NOTRACE_PROGRAM).Finish(0, 10000);
    };
    const Result capture = run({"--capture", root.path() + "/c.pcapng", "users"});
    const Result trace = run({"--trace", "users"});
    const Result plain = run({"users"});
    EXPECT_EQ(capture.exitCode, 64);
    EXPECT_EQ(capture.err, "ctel: --capture: this transport has no frame trace hook\n");
    EXPECT_EQ(trace.exitCode, 0);
    EXPECT_EQ(trace.err, "ctel: --trace: the transport has no trace hook; frames are not traced\n");
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/c.pcapng"));
}

// The book (four bits on the wire) names the store's book, the number index
// the entry's <number> element; a missing one is "no entry".
TEST_F(SimTool, DialByPhoneBookEntryUsesTheLocalStore) {
    ASSERT_TRUE(sim.Start());
    const Result put =
        RunCtel({"phonebook", "put", "-", "--book", "1"},
                "<entry><name>M\xC3\xBCller &amp; Co</name><number type=\"home\">5550111</number>"
                "<number>5550222</number></entry>");
    ASSERT_EQ(put.exitCode, 0) << put.err;
    const Result second =
        RunCtel({"--json", "dial", "--book", "1", "--entry-id", "0", "--number-index", "1"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.Event("CallInfo")["call1"]["short_text"], "5550222");
    EXPECT_EQ(second.Event("CallInfo")["call1"]["long_text"], "M\xC3\xBCller & Co");
    for (const char *index : {"2", "9"}) {
        const Result none =
            RunCtel({"--json", "dial", "--book", "1", "--entry-id", "0", "--number-index", index});
        EXPECT_EQ(none.exitCode, 5);
        EXPECT_EQ(none.Event("Dial")["code"], 1) << none.out;
    }
    EXPECT_EQ(RunCtel({"--json", "dial", "--book", "2", "--entry-id", "0"}).Event("Dial")["code"],
              1);
}

TEST_F(SimTool, ControlClientStatuses) {
    const Result none = RunSimCtl({"state"});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_NE(none.err.find("no simulator at " + root.socket() + ".ctl"), std::string::npos)
        << none.err;
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ(RunSimCtl({"--bogus"}).exitCode, 2);
    const Result bad = RunSimCtl({"ring", "x"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "error bad number 'x' (digits, * # +, at most 32)\n");
}

}  // namespace
}  // namespace e2e
