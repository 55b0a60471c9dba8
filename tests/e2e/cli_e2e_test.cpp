// The ctel program against the simulator: its JSON Lines parsed back, its
// exit codes, its messages when the daemon is missing, silent or killed,
// the trace and its masking, batch sessions and the phone book.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pbstore.h"

namespace e2e {
namespace {

using nlohmann::json;

// An empty needle is found in every string, so a check with an empty fragment passes whatever the
// text is.
bool Contains(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
}

// Every line of text that contains marker.
std::vector<std::string> LinesWith(const std::string &text, const std::string &marker) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Text that ends in a newline gives no extra empty line, because start then equals the size; a
    // last line without a newline is still taken, up to the end of the text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (Contains(line, marker)) out.push_back(line);
        start = end + 1;
    }
    return out;
}

// No simulator is started in this root, so nothing listens at its socket. The complaint must go to
// stderr and leave stdout empty, so that a reader of the output finds no half-made event.
TEST(CtelNoDaemon, NamesTheSocketAndTheSimulator) {
    Root root;
    const Result r = RunCtel({"users"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "cannot connect to telmux at " + root.socket())) << r.err;
    EXPECT_TRUE(Contains(r.err, "telmuxd-sim")) << r.err;
    EXPECT_EQ(r.out, "");
}

// A root too deep for a socket is named as such, with the path's length and
// the limit, by ctel, the simulator and its control client alike.
TEST(CtelNoDaemon, ASocketPathTooLongIsNamedWithItsLength) {
    Root root;
    // The 120 letters alone exceed the limit of 107 bytes, however short the temporary root's own
    // path is.
    const std::string deep = root.path() + "/" + std::string(120, 'd');
    const std::string socket = deep + "/var/tmp/telmux";
    const std::string limit = " bytes long, more than the 107 a local socket takes";
    // The programs started below inherit this variable. It is put back right after the three runs
    // and before the checks, so that a failed check cannot leave later runs with the deep root.
    setenv("TELMUX_ROOT", deep.c_str(), 1);
    const Result ctel = RunCtel({"users"});
    const Result sim = CtelProcess({"--quiet"}, "", TELMUXD_SIM).Finish(0, 10000);
    const Result ctl = RunSimCtl({"--socket", socket, "state"});
    setenv("TELMUX_ROOT", root.path().c_str(), 1);
    // The lengths are computed from the path, since the root's own length is not fixed. The
    // control client reports four bytes more than the socket it was given, and the three programs
    // end with different statuses: 64, 1 and 3.
    const std::string length = std::to_string(socket.size());
    EXPECT_EQ(ctel.exitCode, 64);
    EXPECT_TRUE(Contains(ctel.err, "ctel: socket path '" + socket + "' is " + length + limit))
        << ctel.err;
    EXPECT_FALSE(Contains(ctel.err, "is the daemon running")) << ctel.err;
    EXPECT_EQ(sim.exitCode, 1);
    EXPECT_TRUE(Contains(sim.err, socket + "' is " + length + limit)) << sim.err;
    EXPECT_EQ(ctl.exitCode, 3);
    EXPECT_TRUE(Contains(ctl.err, std::to_string(socket.size() + 4) + limit)) << ctl.err;
}

// Unlike a missing daemon, which gives status 2, this one accepts the program's attempt to connect
// and then says nothing, so the timeout has to end the wait.
TEST(CtelNoDaemon, SilentDaemonGivesABoundedWaitAndExitCode3) {
    Root root;
    SilentDaemon silent(root.socket());
    const Result r = RunCtel({"--timeout", "300", "--json", "users"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Contains(r.err, "no answer from telmux at " + root.socket() + " within 300 ms"))
        << r.err;
    // The run must have waited for nearly all of its 300 ms, which rules out giving up at once;
    // the wide upper bound leaves room for a slow machine.
    EXPECT_GE(r.ms, 250);
    EXPECT_LT(r.ms, 3000);
}

// Writes, reads, replaces, lists and deletes one entry in a root without a simulator. Each command
// is a process of its own, so what a later one finds must have been stored on disk.
TEST(CtelNoDaemon, PhoneBookRoundTripNeedsNoDaemon) {
    Root root;
    const std::string xml = "<entry category=\"Familie\"><name>M\xC3\xBCller</name><number "
                            "type=\"home\">5550100</number></entry>";
    const std::string file = root.path() + "/entry.xml";
    // The stream is a temporary, so the file is closed and complete before the next statement
    // runs. The newline added here belongs to the file and not to the entry: the text read back
    // equals xml without it.
    std::ofstream(file) << xml << "\n";

    Result put = RunCtel({"--json", "phonebook", "--book", "7", "put", file});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    const json written = put.Event("BookWrite");
    ASSERT_TRUE(written.is_object()) << put.out;
    EXPECT_EQ(written["book"], 7);
    // The store picks the id, so the following commands use the one that it reported and assume no
    // number.
    const std::string id = std::to_string(written["entry_id"].get<int>());

    // The short name pb and an option placed after the action are used here on purpose: both
    // spellings must reach the same entry in book 7.
    Result get = RunCtel({"--json", "pb", "get", id, "--book", "7"});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    const json entry = get.Event("BookEntry");
    EXPECT_EQ(entry["xml"], xml);
    EXPECT_EQ(entry["category"], "Familie");

    // Replaced in place, then listed, then gone with its category.
    std::ofstream(file) << "<entry category=\"Familie\"><name>Berg</name></entry>";
    // With --id the entry is replaced. Had it been added instead, the list below would count two
    // entries and print three lines.
    ASSERT_EQ(RunCtel({"pb", "--book", "7", "put", file, "--id", id}).exitCode, 0);
    Result list = RunCtel({"--json", "pb", "--book", "7", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto lines = list.Json();
    // The first line describes the book and the second is its one entry.
    ASSERT_EQ(lines.size(), 2u) << list.out;
    EXPECT_EQ(lines[0]["entry_count"], 1);
    EXPECT_EQ(lines[1]["xml"], "<entry category=\"Familie\"><name>Berg</name></entry>");
    // The replacement kept the category "Familie"; without it, this deletion would not match the
    // entry and the last read would succeed.
    ASSERT_EQ(RunCtel({"pb", "--book", "7", "delete-category", "Familie"}).exitCode, 0);
    Result gone = RunCtel({"pb", "--book", "7", "get", id});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(Contains(gone.err, "no such entry")) << gone.err;
}

// An entry that cannot be read (written by another program) hides none of
// the others: each one that reads is listed, each one that does not is
// named on stderr, and the exit status says the book was not all read.
TEST(CtelNoDaemon, PhoneBookListReadsPastABadEntry) {
    Root root;
    // The entries go straight into the store, because pb put refuses text that is not well formed.
    // They get ids 0 to 4 in this order, so the two broken ones are entries 1 and 3.
    for (const char *text :
         {"<entry><name>Anna</name></entry>", "<entry><name>X</entry>",
          "<entry><name>Ben</name></entry>", "<e n>x />", "<entry><name>Carla</name></entry>"}) {
        int32_t id = -1;
        ASSERT_EQ(pb_write_entry_latin1(7, &id, text), PB_OK) << text;
    }
    const Result list = RunCtel({"--json", "pb", "--book", "7", "list"});
    EXPECT_EQ(list.exitCode, 1);
    const auto lines = list.Json();
    // One line for the book and one for each of the three readable entries. The count in the first
    // line is still 5, since it includes the entries that could not be read.
    ASSERT_EQ(lines.size(), 4u) << list.out;
    EXPECT_EQ(lines[0]["entry_count"], 5);
    EXPECT_EQ(lines[1]["entry_id"], 0);
    EXPECT_EQ(lines[2]["entry_id"], 2);
    EXPECT_EQ(lines[3]["entry_id"], 4);
    EXPECT_EQ(lines[3]["xml"], "<entry><name>Carla</name></entry>");
    // Exactly one complaint for each broken entry, with its id, so that a user can find it; the
    // summary then gives the total, 2 of 5.
    EXPECT_EQ(LinesWith(list.err, "read book 7 entry 1: ").size(), 1u) << list.err;
    EXPECT_EQ(LinesWith(list.err, "read book 7 entry 3: ").size(), 1u) << list.err;
    EXPECT_TRUE(Contains(list.err, "CTEL_ERR_FORMAT")) << list.err;
    EXPECT_TRUE(Contains(list.err, "2 of 5 entries could not be read")) << list.err;
}

TEST(CtelNoDaemon, StoreTraceHidesEntryTextUnlessFull) {
    Root root;
    const std::string file = root.path() + "/entry.xml";
    std::ofstream(file) << "<entry><name>Geheim</name></entry>";
    // Without --book the entry goes to book 1, and as the first one in a fresh root it gets id 0;
    // the reads below depend on both.
    ASSERT_EQ(RunCtel({"pb", "put", file}).exitCode, 0);
    const Result masked = RunCtel({"--trace", "pb", "get", "0"});
    ASSERT_EQ(masked.exitCode, 0) << masked.err;
    EXPECT_TRUE(Contains(masked.err, "read book 1 entry 0: ok")) << masked.err;
    // The masked trace still tells which entry was read and how it went, but not a word of its
    // text.
    EXPECT_FALSE(Contains(masked.err, "Geheim")) << masked.err;
    const Result full = RunCtel({"--trace=full", "pb", "get", "0"});
    EXPECT_TRUE(Contains(full.err, "<name>Geheim</name>")) << full.err;
}

// Every test gets a fresh root and a fresh simulator, so nothing carries over between tests.
// Within one test the simulator keeps its state from one ctel run to the next.
class Ctel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << "telmuxd-sim did not start"; }
    // The root is declared before the simulator so that it is made first and destroyed last: the
    // simulator needs the root for as long as it runs.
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

// The rows share one simulator and depend on their order. Entry 0 of list 0 is read for its year
// before any dial, and after the dial it is the number just dialled; the hangup rows end calls
// that earlier rows left up. A new row that dials or writes can change what later rows see.
TEST_F(Ctel, OneCommandPerFamilyAnswersInJsonLines) {
    const std::vector<Row> rows = {
        {{"register", "--user", "2", "--endpoint", "2"}, 0, "Register", "/user_id", 2},
        {{"users"}, 0, "UserList", "/users/1/name", "Ben"},
        {{"users"}, 0, "UserList", "/announced", 3},  // Kitchen is another application's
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
        {{"alarm", "write", "2", "--text", "Fr\xC3\xBCh"},
         0,
         "AlarmClock",
         "/alarms/2/text",
         "Fr\xC3\xBCh"},
        {{"diversions"}, 0, "DiversionList", "/diversions/1/text3", "busy"},
        {{"diversions", "set", "4", "0", "0", "5550144"}, 0, "DiversionList", "/count", 3},
        {{"tam", "dial", "2"}, 0, "Menu", "/title", "Hauptmen\xC3\xBC"},
        {{"tam", "cmd", "6"}, 0, "Menu", "/title", "Messages"},
        {{"tam", "cmd", "7"}, 0, "CallProgress", "/progress", 6},  // each hangs up its call
        {{"tam", "status"}, 0, "ByteRecord", "/record/byte1", 3},
        {{"tam", "monitor", "0"}, 0, "TamMonitor", "/value", 0},
        // tam dial's call, still up (held), under the mode's old name.
        {{"hangup", "--call", "all"}, 0, "CallProgress", "/progress", 6},
        {{"hold"}, 5, "CallProgress", "/progress", 255},  // no call: refused
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Result r = RunCtel(args);
        // Both outputs are attached to every failure, because a row's values alone do not show
        // what the command printed.
        SCOPED_TRACE(::testing::PrintToString(row.args) + "\nstdout:\n" + r.out + "stderr:\n" +
                     r.err);
        EXPECT_EQ(r.exitCode, row.exitCode);
        // Some commands print several events of one name, such as the progress of a call, and the
        // last one holds the final state. If none came, last stays null and the assertion stops
        // the test before the pointer is looked up.
        json last;
        for (const json &j : r.Json())
            if (j["event"] == row.event) last = j;
        ASSERT_TRUE(last.is_object());
        // A field that is absent from the object reads as null here, so it shows up as an ordinary
        // mismatch.
        EXPECT_EQ(last[json::json_pointer(row.pointer)], row.expected);
    }
}

TEST_F(Ctel, TextOutputShowsTheSameFields) {
    const Result r = RunCtel({"calllist", "entry", "1", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole text is compared, so the order of the fields and the spacing are fixed as well.
    // Strings are quoted and numbers are not, and the nested time gets an indented line of its
    // own.
    EXPECT_EQ(r.out,
              "ListEntry: list_index=1 entry_index=0 text1=\"5550142\" text2=\"Carla\" "
              "text3=\"5550100\" entry_byte=0 entry_value=0\n"
              "  time: day=14 month=3 year=2024 hour=11 minute=15 span=0 extra1=2 extra2=0\n");
}

TEST_F(Ctel, BatchRunsOnOneConnectionSoACallCanBeHeldAndEnded) {
    // The second command carries a trailing comment, which must be cut off before the words are
    // read. The commands act on the call that the first line set up, in the same process.
    const Result r =
        RunCtel({"--json", "batch"},
                "dial 5550123\nhold   # put it on hold\nretrieve\nhangup --call first\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> progress;
    for (const json &j : r.Json())
        if (j["event"] == "CallProgress") progress.push_back(j["progress"]);
    // Dialling, alerting, connected, held, retrieved, released.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Lines are counted from 1, so the second one is "stdin:2". A fault in a batch gives the same
    // status, 64, as a fault on the command line.
    const Result bad = RunCtel({"batch"}, "users\nbogus 1\n");
    EXPECT_EQ(bad.exitCode, 64);
    EXPECT_TRUE(Contains(bad.err, "ctel: stdin:2: unknown subcommand 'bogus'")) << bad.err;
}

// An answer prints where it came among the events nobody asked for: after
// the call's CallInfo that registering brings, before the dial's call
// events, and the answering machine's two frames around them.
TEST_F(Ctel, AnswersPrintInTheOrderTheyCame) {
    // The rows run in this order against one simulator. The call from the first row is still up
    // when the second one registers, so its CallInfo comes before the Register answer. The second
    // row ends that call, which is why the third starts with Register again.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"dial", "5550123"},
         {"Register", "Dial", "CallInfo", "CallProgress", "CallProgress", "CallProgress",
          "ListInfo"}},
        {{"hangup"}, {"CallInfo", "Register", "CallInfo", "CallProgress"}},
        {{"tam", "dial", "2"},
         {"Register", "Dial", "CallInfo", "CallProgress", "CallProgress", "Menu"}},
    };
    for (const auto &[args, names] : cases) {
        std::vector<std::string> withJson = {"--json"};
        withJson.insert(withJson.end(), args.begin(), args.end());
        const Result r = RunCtel(withJson);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> seen;
        for (const json &j : r.Json()) seen.push_back(j["event"]);
        // The complete sequence is compared, so an event that is missing, doubled or out of place
        // fails the row.
        EXPECT_EQ(seen, names) << r.out;
    }
}

TEST_F(Ctel, MonitorPrintsTheNoticesOfItsApplicationOnly) {
    // Both monitors run at the same time against one simulator: the first under the default
    // application, the second under application 2.
    CtelProcess same({"--json", "monitor"});
    CtelProcess other({"--json", "--app", "2", "--user", "3", "monitor"});
    // Both must have registered before anything is changed; otherwise the changes could be made
    // before a monitor is there to be told of them.
    ASSERT_TRUE(same.WaitForOutput("\"Register\""));
    ASSERT_TRUE(other.WaitForOutput("\"Register\""));

    ASSERT_EQ(RunCtel({"users", "create", "Neu"}).exitCode, 0);
    ASSERT_EQ(RunCtel({"calllist", "clear", "1"}).exitCode, 0);
    // The monitors are interrupted only after the expected notices have been printed, or the
    // signal could come first and cut them off.
    ASSERT_TRUE(same.WaitForOutput("\"UserCreate\""));
    // The list was cleared after the user was created. Once this monitor has printed ListInfo, an
    // earlier UserCreate notice would have reached it too, so its absence can be checked below
    // without waiting any longer.
    ASSERT_TRUE(other.WaitForOutput("\"ListInfo\""));  // every application hears of the list

    const Result a = same.Finish(SIGINT);
    const Result b = other.Finish(SIGINT);
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    const json notice = a.Event("UserCreate");
    EXPECT_EQ(notice["notice"], true);
    // The notice gives no usable id although the user was created: it carries -1, and the name is
    // what identifies the user.
    EXPECT_EQ(notice["user_id"], -1);
    EXPECT_EQ(notice["name"], "Neu");
    // Event() gives null when no event of that name was printed, which is what the other
    // application must see.
    EXPECT_TRUE(b.Event("UserCreate").is_null()) << b.out;
    EXPECT_EQ(a.Event("ListInfo")["entry_count"], 0);
    EXPECT_EQ(b.Event("ListInfo")["list_index"], 1);
}

// The edges a person meets: bad usage (64), a file that is not one
// well-formed entry (1), an answer that reports a failure (5), silence (3).
// What is refused before sending must not reach the daemon: the
// simulator's log shows no connection and no frame from that run.
class CtelCases : public ::testing::Test {
protected:
    // The simulator writes a log here, and the first marker run makes sure that the traces of its
    // start lie before any offset taken later.
    void SetUp() override {
        ASSERT_TRUE(sim.Start({}, log)) << "telmuxd-sim did not start";
        LogUntilMarker(0);  // the start's own probe connection is in the log after this
    }

    // The file is read anew on every call, because the simulator goes on writing to it while the
    // test runs.
    std::string Log() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The log after offset up to the marker run's own connection: a ctel
    // run after the one checked, so anything the checked run sent has been
    // read by the simulator before.
    std::string LogUntilMarker(std::size_t offset) {
        // The log's length before the marker run is where the search for the marker's connection
        // starts, so connections logged earlier are passed over.
        const std::string before = Log();
        // The marker has to succeed: its answer proves that the simulator was still working
        // through its connections and had reached this one.
        EXPECT_EQ(RunCtel({"--app", "77", "users"}).exitCode, 0);
        std::string text = Log();
        const std::size_t marker = text.find(": opened", before.size());
        EXPECT_NE(marker, std::string::npos) << text.substr(offset);
        // The search goes back to the start of the line that reports the marker's connection, so
        // that line is not part of the result. A marker on the very first line has no newline
        // before it and starts at 0.
        const std::size_t newline = text.rfind('\n', marker);
        const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
        // If the checked run logged nothing, the marker's line starts right at the offset and the
        // result is empty. With an offset of 400 and a line start of 460, the 60 bytes between
        // them are returned.
        return lineStart > offset ? text.substr(offset, lineStart - offset) : "";
    }

    Root root;
    // This initialiser uses root, so it must stay below it; the simulator comes last and is
    // therefore destroyed before the root is.
    std::string log = root.path() + "/sim.log";
    Sim sim;
};

struct ToolCase {
    std::vector<std::string> args;  // "{file}" stands for the file below
    std::string file;               // written first when not empty; stdin for batch and "-"
    int exitCode;
    std::string message;  // a fragment of stderr (or of stdout on success)
    // When true, the log must show neither a connection nor a frame from the run. When false, the
    // log is not looked at, so it does not claim that something was sent.
    bool sendsNothing;
};

// Runs every row as a process of its own against one simulator, then checks its status, one
// fragment of its output and, where asked, that the simulator saw nothing. The wire bytes of the
// accepted texts are checked once at the end, over the whole log.
TEST_F(CtelCases, ExitStatusMessageAndWhatReachesTheDaemon) {
    const std::string euro = "\xE2\x82\xAC";
    // The numbers in the messages follow from the inputs. "<entry><name>x</name>" has 21
    // characters, so its missing end is found at column 22; the XML declaration (21) and "<a />"
    // (5) put the second element at column 27. Four bytes of "<e/>" and 2^20 - 4 spaces make
    // exactly 1048576 bytes, the longest file taken, and one byte more is refused. The lead before
    // the colon does not count towards the 20 characters of --msn, so 26 digits are reported as
    // 26.
    const std::vector<ToolCase> cases = {
        // Bad usage, before anything is sent.
        {{"bogus"}, "", 64, "ctel: unknown subcommand 'bogus'", true},
        {{"calllist", "inf", "1"},
         "",
         64,
         "unknown subcommand 'inf' of calllist; did you mean 'info'?",
         true},
        {{"users", "--jsn"},
         "",
         64,
         "unknown option '--jsn' for users; did you mean '--json'?",
         true},
        {{"--timeout", "0", "users"},
         "",
         64,
         "--timeout: Value 0 not in range 1 to 2147483647",
         true},
        {{"users", "remove", "70000"}, "", 64, "not in range 0 to 65535", true},
        // Every number to the range of the wire field it fills: the
        // application id's byte, the book's four bits of a dial, the dial
        // string's six digits, entry ids short of 65535 (no entry).
        {{"--app", "256", "users"}, "", 64, "--app: Value 256 not in range 0 to 255", true},
        {{"dial", "--book", "16", "--entry-id", "0"},
         "",
         64,
         "--book: Value 16 not in range 0 to 15",
         true},
        {{"tam", "dial", "1000000"},
         "",
         64,
         "number: Value 1000000 not in range 0 to 999999",
         true},
        {{"tam", "cmd", "--number", "-1", "1"},
         "",
         64,
         "--number: Value -1 not in range 0 to 999999",
         true},
        {{"pb", "put", "{file}", "--id", "65535"},
         "<e/>",
         64,
         "--id: Value 65535 not in range 0 to 65534",
         true},
        {{"pb", "get", "65535"}, "", 64, "id: Value 65535 not in range 0 to 65534", true},
        {{"profile", "4294967296"},
         "",
         64,
         "value: Value 4294967296 not in range 0 to 4294967295",
         true},
        {{"monitor", "--count", "-1"}, "", 64, "--count: Value -1 not in range 0 to", true},
        {{"monitor", "--duration", "-2"}, "", 64, "--duration: Value -2 not in range -1 to", true},
        {{"alarm", "write", "1", "--text", std::string(300, 'a')},
         "",
         64,
         "ctel: --text: at most 20 characters, not 300",
         true},
        {{"alarm", "write", "1", "--name", std::string(51, 'n')},
         "",
         64,
         "--name: at most 50 characters, not 51",
         true},
        {{"prefs", "--msn", "1:" + std::string(26, '5'), "--values", "1,2,3,4,5,6"},
         "",
         64,
         "--msn: at most 20 characters, not 26",
         true},
        {{"users", "create", euro + "uro"},
         "",
         64,
         "name: '" + euro + "' (U+20AC) is not a Latin-1 character",
         true},
        {{"users", "create", "Fr\xFCh"}, "", 64, "name: invalid UTF-8 at byte 3", true},
        {{"diversions", "set", "1", "0", "0", std::string(21, '1')},
         "",
         64,
         "s1: at most 20 characters, not 21",
         true},
        {{"prefs"}, "", 64, "cannot be read back", true},
        {{"prefs", "--values", "1,2,3,4,5,6"},
         "",
         64,
         "(--msn LEAD:NUMBER..., or --no-msns)",
         true},
        {{"prefs", "--no-msns"}, "", 64, "--values P1,P2,P3,P4,P5,P6", true},
        {{"prefs", "--msn", "1:5550100:Home", "--values", "1,2,3,4,5,6"},
         "",
         64,
         "--msn takes LEAD:NUMBER, not '1:5550100:Home': the request carries no text",
         true},
        {{"prefs", "--msn", "1:5550100", "--values", "1,2,300,4,5,6"},
         "",
         64,
         "--values: pref3 is 0 to 255, not 300",
         true},
        {{"dial", "555abc"}, "", 64, "number: '555abc' cannot be dialled", true},
        {{"alarm", "write", "1"}, "", 64, "alarm write: nothing to write", true},
        {{"calllist", "entry", "16", "0"}, "", 64, "list: Value 16 not in range 0 to 2", true},
        {{"calllist", "flags", "0", "0", "1"}, "", 64, "list: Value 0 not in range 1 to 2", true},
        {{"batch"}, "users\nmonitor\n", 64, "stdin:2: monitor cannot run in a batch", false},
        // Phone-book files: one well-formed element in UTF-8, or refused.
        {{"pb", "put", "{file}"},
         "<entry><name>x</name>",
         1,
         "line 1, column 22: no element found",
         true},
        {{"pb", "put", "{file}"},
         "<?xml version=\"1.0\"?><a /><b />",
         1,
         "line 1, column 27: junk after document element",
         true},
        {{"pb", "put", "{file}"},
         "<a/>\ntext",
         1,
         "line 2, column 1: junk after document element",
         true},
        {{"pb", "put", "{file}"},
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
         1,
         "the encoding is declared as ISO-8859-1; only UTF-8 is taken",
         true},
        {{"pb", "put", "{file}"},
         "<a>\xFC</a>",
         1,
         "line 1, column 4: not well-formed (invalid token)",
         true},
        {{"pb", "put", "."}, "", 1, "ctel: .: cannot read: Is a directory", true},
        // Read within bounds: a device or a FIFO is refused, a file above
        // 1 MiB before it is read (its size says so), stdin one byte past.
        {{"pb", "put", "/dev/zero"},
         "",
         1,
         "ctel: /dev/zero: not a regular file (a device or a pipe is read from stdin, -)",
         true},
        {{"pb", "put", "{file}"},
         std::string((1 << 20) + 1, ' '),
         1,
         "case.xml: 1048577 bytes: a phone-book file has at most 1048576 bytes",
         true},
        {{"pb", "put", "-"},
         std::string((1 << 20) + 1, ' '),
         1,
         "ctel: stdin: too long: a phone-book file has at most 1048576 bytes",
         true},
        {{"--json", "pb", "put", "-"},
         "<e/>" + std::string((1 << 20) - 4, ' '),
         0,
         "\"BookWrite\"",
         true},
        // What the DTD adds to the element would not be stored: refused.
        {{"pb", "put", "{file}"},
         "<!DOCTYPE e [<!ATTLIST e category CDATA \"Familie\">]><e/>",
         1,
         "not stored as written: line 1, column 53: the DTD gives <e> the attribute "
         "category=\"Familie\" by default, which the stored entry would not have",
         true},
        {{"pb", "put", "{file}"},
         "<!DOCTYPE e [<!ENTITY n \"M\xC3\xBCller\">]><e><n>&n;</n></e>",
         1,
         "line 1, column 25: the DTD declares the entity 'n', which the stored entry",
         true},
        {{"pb", "put", "{file}"},
         "<!DOCTYPE e [<!ENTITY % p \"<!ATTLIST e a CDATA '1'>\"> %p;]><e/>",
         1,
         "the DTD declares the parameter entity 'p'",
         true},
        {{"pb", "put", "{file}"},
         "<!DOCTYPE e SYSTEM \"e.dtd\"><e>&ext;</e>",
         1,
         "line 1, column 31: the entity 'ext' is declared outside the file",
         true},
        {{"--json", "pb", "put", "{file}"},
         "<!DOCTYPE e [<!ELEMENT e ANY><!ATTLIST e category CDATA \"F\">]><e category=\"A\"/>",
         0,
         "\"BookWrite\"",
         true},
        {{"pb", "put", "no-such.xml"},
         "",
         1,
         "no-such.xml: cannot read: No such file or directory",
         true},
        // A global option's value that names a command is no command.
        {{"--root", "users", "pb", "put", "no-such.xml"},
         "",
         1,
         "no-such.xml: cannot read: No such file or directory",
         true},
        {{"--json", "pb", "put", "{file}"},
         "<!-- a comment -->\n<e><n>M\xC3\xBCller</n></e>\n<!-- after -->\n",
         0,
         "\"BookWrite\"",
         true},
        // Answers that report a failure.
        {{"noring", "read", "99"},
         "",
         5,
         "ctel: telmux refused NoRingtime: code 1 (unknown user)",
         false},
        {{"users", "remove", "99"},
         "",
         5,
         "telmux refused UserRemove: code 1 (unknown user)",
         false},
        {{"users", "create", ""}, "", 5, "code 2 (empty name)", false},
        {{"dial", "--list", "2", "--entry", "9"},
         "",
         5,
         "refused Dial: code 1 (no such list entry)",
         false},
        {{"mail", "add", "7"},
         "",
         5,
         "refused MailAddAccount: MailAccounts shows no account 7",
         false},
        {{"hold"}, "", 5, "refused Hold: progress 255 (no call to act on)", false},
        {{"hangup"}, "", 5, "refused Disconnect: progress 255 (no call to act on)", false},
        {{"answer"}, "", 5, "refused ConnectResp: progress 255 (no call to act on)", false},
        {{"calllist", "entry", "1", "99"},
         "",
         5,
         "list 1 has no entry 99 (an empty record)",
         false},
        {{"calllist", "flags", "1", "50", "1"}, "", 5, "list 1 has no entry 50", false},
        // Refused by silence.
        {{"--timeout", "300", "calllist", "remove", "1", "50"},
         "",
         3,
         "within 300 ms (waited for ListRemove of list 1 entry 50)",
         false},
        // And what works: conversion both ways, --bytes, --version.
        {{"--json", "users", "create", "Fr\xC3\xBCh"}, "", 0, "\"name\":\"Fr\xC3\xBCh\"", false},
        {{"--json", "--bytes", "users", "create", "Gr\xFC\xDF"},
         "",
         0,
         "\"name\":\"Gr\xC3\xBC\xC3\x9F\"",
         false},
        {{"--version"}, "", 0, "ctel " CTEL_VERSION_TEXT "\n", true},
        // The six values come back in the order they were given.
        {{"prefs", "--msn", "1:5550100", "--values", "1,2,3,4,5,6"},
         "",
         0,
         "text=\"Demo line\" byte0=1 value22=2 byte24=3 value26=4 byte25=5 byte28=6",
         false},
        {{"--bytes", "dial", "5*5#a"}, "", 0, "Dial: byte0=", false},
        {{"--app", "255", "register"}, "", 0, "Register: user_id=1 code=0", false},
    };
    // The name matters: the message about a file that is too long is expected to contain
    // "case.xml".
    const std::string file = root.path() + "/case.xml";
    for (const ToolCase &c : cases) {
        // The arguments are copied because the table is constant, and the placeholder is replaced
        // in the copy. The trace below prints the row's own arguments, so "{file}" is what a
        // failure shows.
        std::vector<std::string> args = c.args;
        std::string input;
        for (std::string &a : args)
            if (a == "{file}") a = file;
        // A batch, and a last argument of "-", get the row's text on stdin; other rows have it
        // written to the file. A row without text leaves the file of an earlier row in place, so
        // one that names {file} must bring its own.
        if (args[0] == "batch" || args.back() == "-")
            input = c.file;
        else if (!c.file.empty())
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file;
        // Taken just before the run, so that the log of earlier rows cannot be held against this
        // one.
        const std::size_t offset = Log().size();
        const Result r = RunCtel(args, input);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\nstdout:\n" + r.out + "stderr:\n" +
                     r.err);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // A successful run is judged by stdout and a failed one by stderr, so an error message
        // printed to the wrong stream fails the row.
        EXPECT_TRUE(Contains(c.exitCode == 0 ? r.out : r.err, c.message));
        if (c.exitCode != 0) {
            // A position of 0 means that stderr begins with the program's name, with no other
            // output before it.
            EXPECT_EQ(r.err.rfind("ctel: ", 0), 0u);  // the program's name first
        }
        if (c.sendsNothing) {
            // This costs a second ctel run for the row, but without it a frame still on its way
            // could be logged after the check.
            const std::string seen = LogUntilMarker(offset);
            // Both are looked for: a connection opened without a frame would also mean that the
            // input was refused too late.
            EXPECT_FALSE(Contains(seen, ": opened")) << seen;
            EXPECT_FALSE(Contains(seen, " -> ")) << seen;
        }
    }
    // The texts went to the wire as Latin-1: "Fr\xFCh" and "Gr\xFC\xDF".
    const std::string wire = Log();
    // 04 is the length and the four bytes after it are the name in Latin-1. As UTF-8 the same name
    // would take five bytes, 46 72 c3 bc 68. The name in the next check was given with --bytes and
    // had to pass through unchanged.
    EXPECT_TRUE(Contains(wire, "04 46 72 fc 68")) << wire;
    EXPECT_TRUE(Contains(wire, "04 47 72 fc df")) << wire;
    EXPECT_TRUE(Contains(wire, "Register: 08 00 00 00 01 00 01 ff")) << wire;  // --app 255
}

// Whatever a program prints, help and version included, a full disk fails
// it with the reason.
TEST_F(Ctel, AWriteErrorOnTheOutputFailsTheCommand) {
    // The quotes are for the shell that runs these commands, so that a path with a space stays one
    // word.
    const std::string ctel = "'" CTEL_PROGRAM "'", simulator = "'" TELMUXD_SIM "'";
    const std::string full = ": cannot write the output: No space left on device\n";
    // Under the same program the name in front of the message can differ: "ctl --help" still
    // answers as telmuxd-sim, while "ctl state" answers as telmuxd-sim ctl.
    const std::pair<std::string, std::string> cases[] = {
        {ctel + " users", "ctel" + full},
        {ctel + " --help", "ctel" + full},
        {ctel + " calllist --help", "ctel" + full},
        {ctel + " --version", "ctel" + full},
        {simulator + " --help", "telmuxd-sim" + full},
        {simulator + " --version", "telmuxd-sim" + full},
        {simulator + " ctl --help", "telmuxd-sim" + full},
        {simulator + " ctl state", "telmuxd-sim ctl" + full},
    };
    const std::string err = root.path() + "/err";
    for (const auto &[command, message] : cases) {
        SCOPED_TRACE(command);
        // Every write to /dev/full fails for want of space. Stderr goes to a file that is emptied
        // for each command, so the text read below belongs to this command alone.
        const int status = std::system((command + " >/dev/full 2>'" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // The whole of stderr is compared, so the fault must be reported once and with nothing
        // around it.
        EXPECT_EQ(text, message);
    }
}

// Both commands change a list and then show it. If the answer to the write and the answer to the
// read were both printed, there would be two lines where one is expected.
TEST_F(Ctel, AWriteFollowedByAReadShowsTheResultOnce) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--json", "alarm", "write", "2", "--text", "Fr\xC3\xBCh"},
          std::vector<std::string>{"--json", "diversions", "set", "4", "0", "0", "5550144"}}) {
        const Result r = RunCtel(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.Json().size(), 1u) << r.out;
    }
}

TEST_F(Ctel, DaemonKilledDuringMonitorEndsItWithExitCode4) {
    CtelProcess monitor({"--json", "monitor"});
    // The monitor must be connected before the daemon dies. Otherwise it could fail to connect at
    // all, which is status 2 and not the 4 checked here.
    ASSERT_TRUE(monitor.WaitForOutput("\"Register\""));
    // SIGKILL cannot be caught, so the simulator has no chance to say goodbye; the monitor has to
    // notice the end from the connection alone.
    sim.Stop(SIGKILL);
    const Result r = monitor.Finish(0);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_TRUE(Contains(r.err, "telmux at " + root.socket() + " closed the connection (peer)"))
        << r.err;
    // The end is reported twice: as a message for people on stderr and as an event on stdout for a
    // program that reads the JSON lines.
    EXPECT_EQ(r.Event("Closed")["reason"], "peer");
    // And the next command finds nobody.
    EXPECT_EQ(RunCtel({"users"}).exitCode, 2);
}

TEST_F(Ctel, TraceShowsBothDirectionsWithTextMaskedUnlessFull) {
    const Result masked = RunCtel({"--trace", "users", "create", "Zoe"});
    ASSERT_EQ(masked.exitCode, 0) << masked.err;
    // The sign in front gives the direction, ">" for what ctel sends and "<" for what it receives,
    // so the request and its answer can be told apart although both are named UserCreate.
    const auto out = LinesWith(masked.err, "> UserCreate");
    const auto in = LinesWith(masked.err, "< UserCreate");
    ASSERT_EQ(out.size(), 1u) << masked.err;
    ASSERT_EQ(in.size(), 1u) << masked.err;
    // The name's length stays, its bytes go; "Zoe" is 5a 6f 65.
    EXPECT_TRUE(Contains(out[0], "(type 8, class 0x00, 9 bytes): 09 00 08 00 03 xx xx xx 01"))
        << out[0];
    // The answer is longer than the request by the four bytes between header and name: 4 + 4 + 1 +
    // 3 + 1 = 13, against 4 + 1 + 3 + 1 = 9. The length byte 03 before the name stays visible in
    // both.
    EXPECT_TRUE(
        Contains(in[0], "(type 8, class 0x80, 13 bytes): 0d 00 08 80 04 00 00 00 03 xx xx xx 01"))
        << in[0];

    const Result full = RunCtel({"--trace=full", "dial", "5550123"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    // 07 is the length of the number, 35 35 35 30 31 32 33 are the digits of 5550123 in ASCII, and
    // 01 00 is the endpoint, low byte first.
    EXPECT_TRUE(Contains(full.err, "07 35 35 35 30 31 32 33 01 00"))
        << full.err;  // number, endpoint 1
    EXPECT_TRUE(Contains(full.err, "< CallInfo (type 20")) << full.err;
    const Result hidden = RunCtel({"--trace", "dial", "5550123"});
    // The bytes of "5550" must be absent from the whole trace, not just from the request, since
    // events of the call can carry the number back. Names, types and classes stay readable, as the
    // next check shows.
    EXPECT_FALSE(Contains(hidden.err, "35 35 35 30")) << hidden.err;
    EXPECT_TRUE(Contains(hidden.err, "< ListInfo notice (type 36, class 0x81")) << hidden.err;
}

}  // namespace
}  // namespace e2e
