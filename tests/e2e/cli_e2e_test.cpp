// The ctel program against the simulator: its JSON Lines parsed back, its
// exit codes, its messages when the daemon is missing, silent or killed,
// the trace and its masking, batch sessions and the phone book.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

using nlohmann::json;

bool Contains(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
}

// Every line of text that contains marker.
std::vector<std::string> LinesWith(const std::string &text, const std::string &marker) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (Contains(line, marker)) out.push_back(line);
        start = end + 1;
    }
    return out;
}

TEST(CtelNoDaemon, NamesTheSocketAndTheSimulator) {
    Root root;
    const Result r = RunCtel({"users"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "cannot connect to telmux at " + root.socket())) << r.err;
    EXPECT_TRUE(Contains(r.err, "telmuxd-sim")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(CtelNoDaemon, SilentDaemonGivesABoundedWaitAndExitCode3) {
    Root root;
    SilentDaemon silent(root.socket());
    const Result r = RunCtel({"--timeout", "300", "--json", "users"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Contains(r.err, "no answer from telmux at " + root.socket() + " within 300 ms"))
        << r.err;
    EXPECT_GE(r.ms, 250);
    EXPECT_LT(r.ms, 3000);
}

TEST(CtelNoDaemon, PhoneBookRoundTripNeedsNoDaemon) {
    Root root;
    const std::string xml =
        "<entry category=\"Familie\"><name>M\xC3\xBCller</name><number type=\"home\">5550100</number></entry>";
    const std::string file = root.path() + "/entry.xml";
    std::ofstream(file) << xml << "\n";

    Result put = RunCtel({"--json", "phonebook", "--book", "7", "put", file});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    const json written = put.Event("BookWrite");
    ASSERT_TRUE(written.is_object()) << put.out;
    EXPECT_EQ(written["book"], 7);
    const std::string id = std::to_string(written["entry_id"].get<int>());

    Result get = RunCtel({"--json", "pb", "get", id, "--book", "7"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    const json entry = get.Event("BookEntry");
    EXPECT_EQ(entry["xml"], xml);
    EXPECT_EQ(entry["category"], "Familie");

    // Replaced in place, then listed, then gone with its category.
    std::ofstream(file) << "<entry category=\"Familie\"><name>Berg</name></entry>";
    ASSERT_EQ(RunCtel({"pb", "--book", "7", "put", file, "--id", id}).exitCode, 0);
    Result list = RunCtel({"--json", "pb", "--book", "7", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto lines = list.Json();
    ASSERT_EQ(lines.size(), 2u) << list.out;
    EXPECT_EQ(lines[0]["entry_count"], 1);
    EXPECT_EQ(lines[1]["xml"], "<entry category=\"Familie\"><name>Berg</name></entry>");
    ASSERT_EQ(RunCtel({"pb", "--book", "7", "delete-category", "Familie"}).exitCode, 0);
    Result gone = RunCtel({"pb", "--book", "7", "get", id});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(Contains(gone.err, "no such entry")) << gone.err;
}

TEST(CtelNoDaemon, StoreTraceHidesEntryTextUnlessFull) {
    Root root;
    const std::string file = root.path() + "/entry.xml";
    std::ofstream(file) << "<entry><name>Geheim</name></entry>";
    ASSERT_EQ(RunCtel({"pb", "put", file}).exitCode, 0);
    const Result masked = RunCtel({"--trace", "pb", "get", "0"});
    ASSERT_EQ(masked.exitCode, 0) << masked.err;
    EXPECT_TRUE(Contains(masked.err, "read book 1 entry 0: ok")) << masked.err;
    EXPECT_FALSE(Contains(masked.err, "Geheim")) << masked.err;
    const Result full = RunCtel({"--trace=full", "pb", "get", "0"});
    EXPECT_TRUE(Contains(full.err, "<name>Geheim</name>")) << full.err;
}

class Ctel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << "telmuxd-sim did not start"; }
    Root root;
    Sim sim;
};

struct Row {
    std::vector<std::string> args;  // after --json
    int exitCode;
    const char *event;    // the event to look at (the last of that name)
    const char *pointer;  // a JSON pointer into it
    json expected;
};

TEST_F(Ctel, OneCommandPerFamilyAnswersInJsonLines) {
    const std::vector<Row> rows = {
        {{"register", "--user", "2", "--endpoint", "2"}, 0, "Register", "/user_id", 2},
        {{"users"}, 0, "UserList", "/users/1/name", "Ben"},
        {{"users", "create", "Zed"}, 0, "UserCreate", "/name", "Zed"},
        {{"users", "name", "3"}, 0, "UserGetName", "/name", "Kitchen"},
        {{"users", "remove", "99"}, 5, "UserRemove", "/code", 1},
        {{"profile", "2"}, 0, "GetProfile", "/profile1", 1},
        {{"calllist", "info", "2"}, 0, "ListInfo", "/entry_count", 2},
        {{"calllist", "entry", "0", "0"}, 0, "ListEntry", "/time/year", 2024},  // before any dial
        {{"calllist", "entries", "2"}, 0, "ListEntry", "/entry_value", 2},
        {{"calllist", "info", "16"}, 0, "ListInfo", "/entry_count", 0},
        {{"dial", "5550123"}, 0, "CallInfo", "/call1/long_text", "Doctor Berg"},
        {{"calllist", "entry", "0", "0"}, 0, "ListEntry", "/text1", "5550123"},  // the dial's
        {{"hangup"}, 0, "CallProgress", "/progress", 6},  // calls outlive the process
        {{"dial", "--list", "1", "--entry", "0"}, 0, "CallInfo", "/call1/short_text", "5550142"},
        {{"hangup"}, 0, "CallProgress", "/progress", 6},
        {{"noring", "read", "3"}, 0, "NoRingtime", "/e", 1500},
        {{"mail"}, 0, "MailAccounts", "/accounts/1/text4", "ben@example.com"},
        {{"mail", "add", "1"}, 0, "MailAccounts", "/accounts/1/values", json::array({2, 1})},
        {{"rss"}, 0, "RSSConfig", "/entries/1/text1", "Weather"},
        {{"alarm"}, 0, "AlarmClock", "/alarms/1/name", "Ben"},
        {{"alarm", "write", "2", "--text", "Fr\xC3\xBCh"}, 0, "AlarmClock", "/alarms/2/text", "Fr\xC3\xBCh"},
        {{"diversions"}, 0, "DiversionList", "/diversions/1/text3", "busy"},
        {{"diversions", "set", "4", "0", "0", "5550144"}, 0, "DiversionList", "/count", 3},
        {{"tam", "dial", "2"}, 0, "Menu", "/title", "Hauptmen\xC3\xBC"},
        {{"tam", "cmd", "6"}, 0, "Menu", "/title", "Messages"},
        {{"tam", "status"}, 0, "ByteRecord", "/record/byte1", 3},
        {{"tam", "monitor", "0"}, 0, "TamMonitor", "/value", 0},
        {{"hold"}, 0, "CallProgress", "/progress", 4},  // the machine's call, still there
        {{"hold"}, 0, "CallProgress", "/progress", 255},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Result r = RunCtel(args);
        SCOPED_TRACE(::testing::PrintToString(row.args) + "\nstdout:\n" + r.out + "stderr:\n" + r.err);
        EXPECT_EQ(r.exitCode, row.exitCode);
        json last;
        for (const json &j : r.Json())
            if (j["event"] == row.event) last = j;
        ASSERT_TRUE(last.is_object());
        EXPECT_EQ(last[json::json_pointer(row.pointer)], row.expected);
    }
}

TEST_F(Ctel, TextOutputShowsTheSameFields) {
    const Result r = RunCtel({"calllist", "entry", "1", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "ListEntry: list_index=1 entry_index=0 text1=\"5550142\" text2=\"Carla\" "
              "text3=\"5550100\" entry_byte=0 entry_value=0\n"
              "  time: day=14 month=3 year=2024 hour=11 minute=15 span=0 extra1=2 extra2=0\n");
}

TEST_F(Ctel, BatchRunsOnOneConnectionSoACallCanBeHeldAndEnded) {
    const Result r = RunCtel({"--json", "batch"},
                             "dial 5550123\nhold   # put it on hold\nretrieve\nhangup --call first\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> progress;
    for (const json &j : r.Json())
        if (j["event"] == "CallProgress") progress.push_back(j["progress"]);
    // Dialling, alerting, connected, held, retrieved, released.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    const Result bad = RunCtel({"batch"}, "users\nbogus 1\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Contains(bad.err, "stdin:2: unknown command 'bogus'")) << bad.err;
}

TEST_F(Ctel, MonitorPrintsTheNoticesOfItsApplicationOnly) {
    CtelProcess same({"--json", "monitor"});
    CtelProcess other({"--json", "--app", "2", "--user", "3", "monitor"});
    ASSERT_TRUE(same.WaitForOutput("\"Register\""));
    ASSERT_TRUE(other.WaitForOutput("\"Register\""));

    ASSERT_EQ(RunCtel({"users", "create", "Neu"}).exitCode, 0);
    ASSERT_EQ(RunCtel({"calllist", "clear", "1"}).exitCode, 0);
    ASSERT_TRUE(same.WaitForOutput("\"UserCreate\""));
    ASSERT_TRUE(other.WaitForOutput("\"ListInfo\""));  // every application hears of the list

    const Result a = same.Finish(SIGINT);
    const Result b = other.Finish(SIGINT);
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    const json notice = a.Event("UserCreate");
    EXPECT_EQ(notice["notice"], true);
    EXPECT_EQ(notice["user_id"], -1);
    EXPECT_EQ(notice["name"], "Neu");
    EXPECT_TRUE(b.Event("UserCreate").is_null()) << b.out;
    EXPECT_EQ(a.Event("ListInfo")["entry_count"], 0);
    EXPECT_EQ(b.Event("ListInfo")["list_index"], 1);
}

TEST_F(Ctel, DaemonKilledDuringMonitorEndsItWithExitCode4) {
    CtelProcess monitor({"--json", "monitor"});
    ASSERT_TRUE(monitor.WaitForOutput("\"Register\""));
    sim.Stop(SIGKILL);
    const Result r = monitor.Finish(0);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_TRUE(Contains(r.err, "telmux at " + root.socket() + " closed the connection (peer)"))
        << r.err;
    EXPECT_EQ(r.Event("Closed")["reason"], "peer");
    // And the next command finds nobody.
    EXPECT_EQ(RunCtel({"users"}).exitCode, 2);
}

TEST_F(Ctel, TraceShowsBothDirectionsWithTextMaskedUnlessFull) {
    const Result masked = RunCtel({"--trace", "users", "create", "Zoe"});
    ASSERT_EQ(masked.exitCode, 0) << masked.err;
    const auto out = LinesWith(masked.err, "> UserCreate");
    const auto in = LinesWith(masked.err, "< UserCreate");
    ASSERT_EQ(out.size(), 1u) << masked.err;
    ASSERT_EQ(in.size(), 1u) << masked.err;
    // The name's length stays, its bytes go; "Zoe" is 5a 6f 65.
    EXPECT_TRUE(Contains(out[0], "(type 8, class 0x00, 9 bytes): 09 00 08 00 03 xx xx xx 01")) << out[0];
    EXPECT_TRUE(Contains(in[0], "(type 8, class 0x80, 13 bytes): 0d 00 08 80 04 00 00 00 03 xx xx xx 01"))
        << in[0];

    const Result full = RunCtel({"--trace=full", "dial", "5550123"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    EXPECT_TRUE(Contains(full.err, "07 35 35 35 30 31 32 33 01 00")) << full.err;  // number, endpoint 1
    EXPECT_TRUE(Contains(full.err, "< CallInfo (type 20")) << full.err;
    const Result hidden = RunCtel({"--trace", "dial", "5550123"});
    EXPECT_FALSE(Contains(hidden.err, "35 35 35 30")) << hidden.err;
    EXPECT_TRUE(Contains(hidden.err, "< ListInfo notice (type 36, class 0x81")) << hidden.err;
}

}  // namespace
}  // namespace e2e
