// The simulator's inputs at their limits and past them: the files named on
// its command line, control lines and what a phone-book entry brings into a
// call. Each row starts the simulator on one hostile input and checks its
// answer and exit status and, where it serves, that it still answers
// `state` afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/sim_harness.h"
#ifdef SIM_TEST_PHONEBOOK
#include "pbstore.h"
#endif

namespace simtest {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool AnswersState(const SimProcess &sim) {
    return Control(sim.controlPath(), "state").starts_with("ok users=");
}

// A text of n Latin-1 bytes that costs JSON the most: a control character
// (written \u0001) and a character beyond ASCII (two UTF-8 bytes) in turn.
std::string Longest(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i % 2 ? "\xc3\xb6" : "\x01";
    return s;
}

json Time() {
    return {{"day", 255},    {"month", 255},  {"year", 65535}, {"hour", 255},
            {"minute", 255}, {"span", 65535}, {"extra1", 255}};
}

json Mail(int lead, const json &users) {
    return {{"lead", lead},          {"name", Longest(255)},    {"server", Longest(255)},
            {"login", Longest(255)}, {"address", Longest(255)}, {"port", 65535},
            {"users", users},        {"interval", 4294967295u}, {"enabled", 255},
            {"unread", 255}};
}

json Feed(int lead, const json &users) {
    return {{"lead", lead},           {"title", Longest(255)}, {"url", Longest(255)},
            {"refresh", 4294967295u}, {"enabled", 255},        {"users", users}};
}

// The largest state a data file may give: every count at its limit, every
// text at its longest, every number at its largest. The account and feed
// lists are as long as their frames take (59 and 112 at these sizes).
json LargestState() {
    json s = json::object();
    json ids = json::array();
    for (int i = 0; i < 32; ++i) {
        ids.push_back(65535 - i);
        s["users"].push_back(
            {{"id", 65535 - i},
             {"name", Longest(255)},
             {"app", 255},
             {"profile0", 255},
             {"profile1", 255},
             {"noRing", {{"flag", 255}, {"from", 65535}, {"to", 65535}, {"days", 255}}}});
        for (int e = 0; e < 256; ++e)
            s["registrations"].push_back({{"userId", 65535 - i}, {"endpoint", e}, {"app", 255}});
    }
    json &p = s["prefs"];
    for (int i = 0; i < 255; ++i)
        p["msns"].push_back({{"lead", 255}, {"number", Longest(20)}, {"text", Longest(17)}});
    p.update({{"byte0", 255},
              {"text", Longest(20)},
              {"value22", 65535},
              {"byte24", 255},
              {"byte25", 255},
              {"value26", 65535},
              {"byte28", 255}});
    for (int l = 0; l < 3; ++l) {
        json list = json::array();
        for (int i = 0; i < 50; ++i)
            list.push_back({{"number", Longest(255)},
                            {"name", Longest(255)},
                            {"msn", Longest(255)},
                            {"time", Time()},
                            {"flags", 255},
                            {"value", 4294967295u}});
        s["lists"].push_back(list);
    }
    for (int i = 0; i < 59; ++i) s["mail"].push_back(Mail(i, ids));
    for (int i = 0; i < 112; ++i) s["feeds"].push_back(Feed(i, ids));
    for (int i = 0; i < 3; ++i)
        s["alarms"].push_back({{"setting1", 255},
                               {"setting2", 255},
                               {"setting3", 255},
                               {"setting4", 255},
                               {"text", Longest(20)},
                               {"name", Longest(50)}});
    for (int i = 0; i < 16; ++i)
        s["diversions"].push_back({{"lead", i},
                                   {"word", 65535},
                                   {"second", 255},
                                   {"text1", Longest(20)},
                                   {"text2", Longest(20)},
                                   {"third", 255},
                                   {"text3", Longest(20)}});
    s["monitor"] = 4294967295u;
    json messages = json::array();
    for (int i = 0; i < 99; ++i)
        messages.push_back(
            {{"id", 65535 - i}, {"caller", Longest(255)}, {"time", Time()}, {"fresh", true}});
    s["tam"] = {{"enabled", true},
                {"activePrompt", 2},
                {"prompts", {true, true, true}},
                {"messages", messages},
                {"nextMessageId", 65535}};
    return s;
}

// n users named "u", with ids from 1.
std::string Users(std::size_t n) {
    json users = json::array();
    for (std::size_t i = 0; i < n; ++i) users.push_back({{"id", i + 1}, {"name", "u"}});
    return json{{"users", users}}.dump();
}

std::string Repeat(const std::string &s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A data file past one limit: refused with the JSON path and the reason,
// status 1, before anything listens.
TEST(SimInputs, ADataFilePastALimitIsRefusedWithItsPath) {
    TempDir dir;
    const std::string file = dir.path + "/data.json";
    json tooMuchMail = LargestState();
    tooMuchMail["mail"].push_back(Mail(59, json::array()));
    const std::pair<std::string, std::string> rows[] = {
        {Users(40), "/users: 40 items, above the 32 that fit"},
        {R"({"lists": [[], [)" + Repeat(R"({"number": "1"},)", 299) + R"({}], []]})",
         "/lists/1: 300 items, above the 50 that fit"},
        {R"({"users": [{"id": 1, "name": "a"}, {"id": 1, "name": "b"}]})",
         "/users/1: id 1 again, as at /users/0"},
        {R"({"users": [{"id": 1, "name": "a", "app": 300}]})", "/users/0/app: 300 is above 255"},
        {R"({"users": [{"id": 1, "name": "a", "app": -1}]})", "/users/0/app: -1 is below 0"},
        {R"({"users": [{"id": 1, "name": "a", "app": 1.5}]})",
         "/users/0/app: 1.5 is not a whole number"},
        {R"({"users": [{"id": 1, "nmae": "a"}]})", "/users/0/nmae: unknown field"},
        {R"({"users": [{"id": 1, "name": ")" + Repeat("\xc3\xb6", 256) + R"("}]})",
         "/users/0/name: the text is 256 bytes in Latin-1, above 255"},
        {R"({"users": [{"id": 1, "name": ""}]})", "/users/0/name: the text is empty"},
        {R"({"alarms": [{}, {}]})", "/alarms: 2 items where there are 3"},
        {R"({"alarms": [{}, {}, {"text": "123456789012345678901"}]})",
         "/alarms/2/text: the text is 21 bytes in Latin-1, above 20"},
        {R"({"tam": {"enabled": 1}})", "/tam/enabled: true or false was expected, found number"},
        {R"({"tam": {"messages": [)" + Repeat(R"({"id": 1},)", 299) + R"({"id": 2}]}})",
         "/tam/messages: 300 items, above the 99 that fit"},
        {R"({"tam": {"messages": [{"id": 4}, {"id": 4}]}})",
         "/tam/messages/1: id 4 again, as at /tam/messages/0"},
        {R"({"registrations": [{"userId": 9}]})", "/registrations/0/userId: no user 9 in /users"},
        {tooMuchMail.dump(), "/mail: the list takes more than the 65535 bytes of its frame"},
        {Repeat("[", 50000) + Repeat("]", 50000),
         "byte 8: arrays and objects nested deeper than 8"},
    };
    for (const auto &[text, why] : rows) {
        SCOPED_TRACE(why);
        Write(file, text);
        SimProcess sim(dir.path, {"--data", file}, false);
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_NE(sim.LogText().find("error: data file '" + file + "': " + why), std::string::npos)
            << sim.LogText().substr(0, 2000);
        EXPECT_FALSE(std::filesystem::exists(sim.socketPath()));
    }
}

// Only regular files are read, at most up to their bound: a directory, a
// FIFO (no writer: opening it must not wait) and a device are refused at
// once with the reason, as is a file past its bound.
TEST(SimInputs, AFileThatIsNotARegularOneIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.path + "/fifo", big = dir.path + "/big";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Write(big, "");
    std::filesystem::resize_file(big, 5 * 1024 * 1024);  // sparse: no bytes written
    const std::string sub = dir.path + "/sub";
    std::filesystem::create_directory(sub);
    struct Row {
        Args args;
        std::string why;
    };
    const Row rows[] = {
        {{"--data", sub},
         "cannot read the data file '" + sub + "': a directory, not a regular file"},
        {{"--data", fifo}, "cannot read the data file '" + fifo + "': not a regular file"},
        {{"--data", "/dev/zero"}, "cannot read the data file '/dev/zero': not a regular file"},
        {{"--data", big}, "cannot read the data file '" + big + "': larger than 4194304 bytes"},
        {{"--scenario", sub}, "cannot read the scenario file '" + sub + "': a directory"},
        {{"--scenario", "/dev/zero"}, "cannot read the scenario file '/dev/zero': not a regular"},
        {{"--scenario", fifo}, "cannot read the scenario file '" + fifo + "': not a regular file"},
        {{"--scenario", big}, "scenario file '" + big + "': larger than 4194304 bytes"},
        {{"--replay", sub}, "cannot read " + sub + ": a directory, not a regular file"},
        {{"--replay", fifo}, "cannot read " + fifo + ": not a regular file"},
        {{"--replay", "/dev/zero"}, "cannot read /dev/zero: not a regular file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        SimProcess sim(dir.path, row.args, false);
        EXPECT_EQ(sim.Wait(), 1);  // within the harness's 5 s: nothing blocked
        EXPECT_NE(sim.LogText().find(row.why), std::string::npos) << sim.LogText();
    }
}

// A control line carries one command: an argument with a control
// character is refused (the client's, before anything is sent, and the
// server's), and an empty argument stays one, refused where a text is
// needed. The simulator has run nothing of them and still serves.
TEST(SimInputs, ControlArgumentsWithControlCharactersAreRefused) {
    TempDir dir;
    SimProcess sim(dir.path);
    struct Row {
        Args args;
        int status;
        std::string out, err;
    };
    const Row ctl[] = {
        {{"ring", "5550123", "Carla\nquit"},
         2,
         "",
         "telmuxd-sim ctl: word 3 holds the control character 0x0a; nothing was sent\n"},
        {{"ring", "5550123", "Carla\tBerg"}, 2, "", "word 3 holds the control character 0x09"},
        {{"ring", "5550123", "Carla\"Berg"}, 2, "", "word 3 holds a double quote"},
        {{"ring", "5550123", ""}, 1, "error bad name '' (1 to 50 characters)\n", ""},
        {{"user-add", ""}, 1, "error bad name '' (1 to 50 characters)\n", ""},
    };
    for (const Row &row : ctl) {
        SCOPED_TRACE(row.args.back());
        const CtlRun r = RunCtl(dir.path, row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, row.out);
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_TRUE(AnswersState(sim));
    }
    const std::pair<std::string, std::string> lines[] = {
        {"ring 5550123 \"Carla\tquit\"", "error a word holds a control character"},
        {"ring 5550123 \"Carla \xc2\x85\"", "error a word holds a control character"},
    };
    for (const auto &[line, answer] : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Control(sim.controlPath(), line), answer);
    }
    EXPECT_NE(Control(sim.controlPath(), "state").find(" calls=0"), std::string::npos);
    EXPECT_EQ(Control(sim.controlPath(), "ring 5550123 \"Carla Berg\""), "ok 1");
}

// A pcapng capture of one connection's daemon frames at the given times.
Bytes Capture(const std::vector<std::pair<uint64_t, Bytes>> &frames) {
    Bytes out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto block = [&](uint32_t type, const Bytes &body) {
        const auto total = static_cast<uint32_t>(12 + (body.size() + 3) / 4 * 4);
        u32(type);
        u32(total);
        out.insert(out.end(), body.begin(), body.end());
        out.resize(out.size() + (total - 12 - body.size()), 0);
        u32(total);
    };
    block(0x0a0d0d0a, H("4d 3c 2b 1a 01 00 00 00 ff ff ff ff ff ff ff ff"));
    block(1, H("93 00 00 00 00 00 00 00"));
    for (const auto &[micros, frame] : frames) {
        Bytes body;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        const auto length = static_cast<uint32_t>(8 + frame.size());
        put(0);
        put(static_cast<uint32_t>(micros >> 32));
        put(static_cast<uint32_t>(micros));
        put(length);
        put(length);
        body.insert(body.end(), {1, 1, 0, 0, 1, 0, 0, 0});  // from the daemon, conn 1
        body.insert(body.end(), frame.begin(), frame.end());
        block(6, body);
    }
    return out;
}

// A timed replay of a frame stamped near 2^63 us after the first: the
// first plays, the far one waits (no overflow in the clock's units), and
// the simulator serves on.
TEST(SimInputs, AReplayTimeNearTheEndOfTheClockIsWaitedFor) {
    TempDir dir;
    const std::string file = dir.path + "/c.pcapng";
    const Bytes first = Answer(9, H("00 00")), far = Answer(12, H("01 00 00 00 00"));
    const Bytes capture = Capture({{1, first}, {(uint64_t{1} << 63) + 5, far}});
    Write(file, std::string(capture.begin(), capture.end()));
    SimProcess sim(dir.path, {"--replay", file, "--replay-timed"});
    Client a(sim.socketPath());
    EXPECT_EQ(a.Frame(), first);
    EXPECT_TRUE(a.Frame(300).empty());
    EXPECT_EQ(Control(sim.controlPath(), "state"), "error replaying a capture: only quit");
    EXPECT_EQ(Control(sim.controlPath(), "quit"), "ok");
    EXPECT_EQ(sim.Wait(), 0);
}

#ifdef SIM_TEST_PHONEBOOK
// A dial of phone-book entry id of book 1.
Bytes BookDial(uint16_t id) {
    return Req(16, Cat({Bytes(21, 0),
                        H("00 04 01"),
                        {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)},
                        H("00 00 05 00")}));
}

// A phone-book entry that a call cannot carry (a number past the 255 bytes
// of a call, a name past what a call list keeps) fails the dial as a whole:
// the asker gets "no such entry" (code 1), no call is left behind, later
// registrations are answered and `ring` works.
TEST(SimInputs, APhoneBookEntryThatACallCannotCarryFailsTheDialWhole) {
    TempDir dir;
    ::setenv("TELMUX_ROOT", dir.path.c_str(), 1);
    const std::string entries[] = {
        "<entry><name>Long</name><number>" + std::string(300, '5') + "</number></entry>",
        "<entry><name>" + std::string(300, 'n') + "</name><number>5550142</number></entry>",
    };
    std::vector<uint16_t> ids;
    for (const std::string &text : entries) {
        int32_t id = -1;
        ASSERT_EQ(pb_write_entry_latin1(1, &id, text.c_str()), PB_OK);
        ids.push_back(static_cast<uint16_t>(id));
    }
    SimProcess sim(dir.path);
    for (uint16_t id : ids) {
        SCOPED_TRACE(id);
        Client a(sim.socketPath());
        ASSERT_EQ(a.Register(1).size(), 0u);
        a.Send(BookDial(id));
        const Bytes answer = a.Frame();
        EXPECT_EQ(Message(answer), "Dial");
        EXPECT_EQ(Field(answer, "byte0"), 0xff);
        EXPECT_EQ(Field(answer, "code"), 1);
        EXPECT_TRUE(a.Frame(200).empty());  // no call frames after it
        const std::string state = Control(sim.controlPath(), "state");
        EXPECT_NE(state.find(" list0=2 "), std::string::npos) << state;
        EXPECT_NE(state.find(" calls=0"), std::string::npos) << state;
        Client b(sim.socketPath());
        EXPECT_EQ(b.Register(1).size(), 0u);
    }
    EXPECT_NE(sim.LogText().find("cannot answer Dial: "), std::string::npos);
    EXPECT_EQ(Control(sim.controlPath(), "ring 5550123 Carla"), "ok 1");
    EXPECT_TRUE(AnswersState(sim));
}
#endif

// The largest state a data file may give is served (its longest lists fit
// their frames), reaches the control client whole with `state --json`, and
// what that prints loads again to the same state.
TEST(SimInputs, TheLargestStateIsServedSavedAndLoadedAgain) {
    TempDir dir;
    const json largest = LargestState();
    const std::string first = dir.path + "/largest.json", second = dir.path + "/saved.json";
    Write(first, largest.dump());
    std::string saved;
    {
        SimProcess sim(dir.path, {"--data", first});
        Client a(sim.socketPath());
        a.Send(Req(115));
        EXPECT_EQ(a.Frame().size(), 6u + 59 * 1099);
        a.Send(Req(117));
        EXPECT_EQ(a.Frame().size(), 6u + 112 * 584);
        const CtlRun r = RunCtl(dir.path, {"state", "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.out.starts_with("ok {")) << r.out.substr(0, 200);
        saved = r.out.substr(3);
        RecordProperty("state_json_bytes", static_cast<int>(saved.size()));
        EXPECT_GT(saved.size(), 1024u * 1024) << "past one control queue's bound";
        EXPECT_EQ(json::parse(saved), largest);
        EXPECT_TRUE(AnswersState(sim));
    }
    Write(second, saved);
    SimProcess sim(dir.path, {"--data", second});
    const CtlRun again = RunCtl(dir.path, {"state", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.substr(3), saved);
}

}  // namespace
}  // namespace simtest
