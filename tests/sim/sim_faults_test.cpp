// The simulator as a test kit, over its sockets: faults in the replies to
// one request type, a stalled reader, a restart, and what the applications
// sent (requests, expect).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "sim_harness.h"

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since t, truncated toward zero, so a lower bound such as EXPECT_GE(..., 300)
// cannot pass early through rounding. A t in the future gives a negative result, which
// ControlConn::Line relies on.
long MsSince(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Returns a connected descriptor that the caller must close, or -1 when no socket could be made or
// the connect failed. The failure is a result and not a test error, because the restart test
// expects it while the simulator is not listening.
int RawConnect(const std::string &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, so the zero from a{} stays as terminator; a
    // longer path would be cut.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// One control connection kept open: lines sent, answers read in order.
class ControlConn {
public:
    // A failed connect is not reported here: fd_ is then -1 and the first Send fails its
    // assertion.
    explicit ControlConn(const std::string &path) : fd_(RawConnect(path)) {}
    ~ControlConn() {
        if (fd_ >= 0) ::close(fd_);
    }
    // ASSERT_EQ needs a void function, and its failure leaves Send alone: Ask still goes on to
    // wait in Line. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
    // that would end the test program.
    void Send(const std::string &lines) {
        ASSERT_EQ(::send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(lines.size()));
    }
    // The next answer line; "" when none comes within timeoutMs.
    std::string Line(int timeoutMs = 5000) {
        // One deadline covers the whole call, so an answer that arrives in pieces does not extend
        // the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before the socket is read: one recv may bring several
            // answers, and those behind the first newline stay in rx_ for later calls. With
            // "ok\nok\n" received, the second call returns without polling.
            if (const auto nl = rx_.find('\n'); nl != std::string::npos) {
                std::string line = rx_.substr(0, nl);
                rx_.erase(0, nl + 1);
                return line;
            }
            // Before the deadline MsSince is negative, so the negated value is the time left: 1200
            // ms into a 5000 ms wait, -3800 becomes 3800.
            const long left = -MsSince(deadline);
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // A closed connection or a read error also gives "", so callers cannot tell either
            // from a timeout.
            if (n <= 0) return {};
            rx_.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::string Ask(const std::string &line, int timeoutMs = 5000) {
        Send(line + "\n");
        return Line(timeoutMs);
    }

private:
    int fd_;
    // Bytes received but not yet returned, possibly with an incomplete line at the end.
    std::string rx_;
};

// The complete frame a freshly started simulator sends for a type 9 request. The tests compare it
// byte for byte, so a change to the users the simulator starts with must be made here too. It has
// 28 payload bytes behind a four-byte header, 32 in all.
const Bytes kUserList =
    Answer(9, H("03 00 01 00 04 41 6e 6e 61 01 02 00 03 42 65 6e 01 03 00 07 4b "
                "69 74 63 68 65 6e 02"));
// Doubles as an end marker: no test here sets a fault on this type, so its answer shows that the
// requests before it have been dealt with.
const Bytes kProfileRequest = Req(1, H("02 00 00 00"));
const Bytes kProfile = Answer(1, H("01 01 00 00"));

// Gives each test a simulator process of its own, so connection numbers start at 1 and no fault is
// carried over from another test.
class Faults : public ::testing::Test {
protected:
    std::string Ctl(const std::string &line) { return Control(sim.controlPath(), line); }
    // The frames up to and including the profile answer, which follows
    // whatever the simulator sent before it.
    std::vector<Bytes> UntilProfile(Client &c) {
        // Sending the marker request proves that a reply is missing without waiting for a timeout.
        // This works because undelayed replies come in request order; a delayed one would be
        // overtaken by the profile. The marker also enters the request log, where tests see it as
        // "GetProfile value=2".
        c.Send(kProfileRequest);
        std::vector<Bytes> got;
        // An empty frame ends the loop as well; the result then lacks kProfile, and the caller's
        // comparison fails instead of hanging.
        for (Bytes f = c.Frame(); !f.empty(); f = c.Frame()) {
            got.push_back(f);
            if (f == kProfile) break;
        }
        return got;
    }

    // Must stay declared before sim, which is built from its path and has to be destroyed first.
    TempDir dir;
    SimProcess sim{dir.path};
};

TEST_F(Faults, ActOnTheRepliesToCountRequestsOfTheirType) {
    // The first byte is the frame's own length: the four-byte header and a single payload byte
    // make 5.
    Bytes shortList = H("05 00 09 80 03");  // below UserList's minimum of 6
    Bytes otherClass = kUserList;
    // Byte 3 is the class. The rest of the frame stays as it was, so a difference elsewhere fails
    // the comparison.
    otherClass[3] = 0x82;
    struct Case {
        const char *fault;
        std::vector<Bytes> frames;  // after a UserList and a profile request
    };
    // The first two cases are the same fault, once by name and once by number, and must act alike.
    const Case cases[] = {
        {"fault drop UserList 1", {kProfile}},
        {"fault drop 9 1", {kProfile}},
        {"fault duplicate UserList 1", {kUserList, kUserList, kProfile}},
        {"fault corrupt UserList short 1", {shortList, kProfile}},
        {"fault corrupt UserList class 1", {otherClass, kProfile}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        Client a(sim.socketPath());
        ASSERT_EQ(Ctl(c.fault), "ok");
        a.Send(Req(9));
        EXPECT_EQ(UntilProfile(a), c.frames);
        // COUNT was one request: the next is answered as ever.
        a.Send(Req(9));
        EXPECT_EQ(a.Frame(), kUserList);
        // An empty list proves that the used-up fault is removed, so it cannot reach into the next
        // case.
        EXPECT_EQ(Ctl("faults"), "ok");
    }
    // Connection 1 is the client of the first case, the first to connect to this simulator.
    const std::string log = sim.LogText();
    EXPECT_NE(log.find("fault drop UserList 1: set"), std::string::npos) << log;
    EXPECT_NE(log.find("fault drop UserList 1: 1 frame of conn 1's UserList not sent; the fault "
                       "is done"),
              std::string::npos)
        << log;
}

// Without a COUNT the fault stays set: ListInfo stands for types 36, 39 and 64, so two rounds make
// six requests, and the profile is the only answer.
TEST_F(Faults, ANameCoversEveryTypeOfItAndAFaultLastsUntilCleared) {
    Client a(sim.socketPath());
    ASSERT_EQ(Ctl("fault drop ListInfo"), "ok");
    for (int round = 0; round < 2; ++round)
        for (uint8_t type : {36, 39, 64}) a.Send(Req(type));
    EXPECT_EQ(UntilProfile(a), std::vector<Bytes>{kProfile});
    EXPECT_EQ(Ctl("faults"), "ok drop ListInfo");
    ASSERT_EQ(Ctl("fault clear"), "ok");
    a.Send(Req(39));
    EXPECT_EQ(a.Frame(), Answer(39, H("03 00 02")));
}

// "UserList" and "9" mean the same type, so the second command overwrites the first. The listing
// shows the requests still to be hit: after one request, 2 has become 1.
TEST_F(Faults, AFaultSetLaterForATypeReplacesTheEarlierOne) {
    Client a(sim.socketPath());
    ASSERT_EQ(Ctl("fault drop UserList"), "ok");
    ASSERT_EQ(Ctl("fault duplicate 9 2"), "ok");
    EXPECT_EQ(Ctl("faults"), "ok duplicate 9 2");
    a.Send(Req(9));
    EXPECT_EQ(UntilProfile(a), (std::vector<Bytes>{kUserList, kUserList, kProfile}));
    EXPECT_EQ(Ctl("faults"), "ok duplicate 9 1");
}

// Delayed replies of one connection form a queue: the list is due at 300 ms and the name at 50 ms,
// but the name was queued second and comes second. The undelayed profile does not queue.
TEST_F(Faults, DelayedRepliesComeLateInTheirOrderAndOthersOvertakeThem) {
    Client a(sim.socketPath());
    ASSERT_EQ(Ctl("fault delay UserList 300 2"), "ok");
    ASSERT_EQ(Ctl("fault delay UserGetName 50 1"), "ok");
    // Taken before the first send, so the measured time cannot come out shorter than the delay
    // itself.
    const auto sent = Clock::now();
    a.Send(Req(9));
    a.Send(Req(12, H("02 00")));
    a.Send(kProfileRequest);
    a.Send(Req(9));
    // The profile overtakes the delayed replies; the user name, due first,
    // waits for the list delayed before it.
    EXPECT_EQ(a.Frame(), kProfile);
    // Past the user name's delay, a control command wakes the loop: the
    // user name still waits.
    EXPECT_EQ(a.Frame(100), Bytes());
    // No fault is listed although three replies are still held back: a count is used up when the
    // request is handled, not when its reply goes out.
    EXPECT_EQ(Ctl("faults"), "ok");
    EXPECT_EQ(a.Frame(), kUserList);
    EXPECT_GE(MsSince(sent), 300);
    EXPECT_EQ(a.Frame(), Answer(12, H("02 00 00 00 03 42 65 6e")));
    EXPECT_EQ(a.Frame(), kUserList);
}

// Dropping the reply does not undo the request: the user is still created, and the other
// connection gets its notice with class 0x81.
TEST_F(Faults, OnlyTheAskersRepliesChangeNotTheBroadcasts) {
    Client asker(sim.socketPath()), other(sim.socketPath());
    asker.Register(1);
    other.Register(1);
    ASSERT_EQ(Ctl("fault drop UserCreate 1"), "ok");
    asker.Send(Req(8, H("03 5a 6f 65 01")));
    EXPECT_EQ(UntilProfile(asker), std::vector<Bytes>{kProfile});
    const Bytes notice = other.Frame();
    EXPECT_EQ(Message(notice), "UserCreate");
    EXPECT_EQ(Field(notice, "class"), 0x81);
    EXPECT_EQ(Text(notice, "name"), "Zoe");
}

TEST_F(Faults, ACutReplyEndsTheConnection) {
    Client a(sim.socketPath());
    ASSERT_EQ(Ctl("fault corrupt UserList cut 1"), "ok");
    a.Send(Req(9));
    // Half of the 32 bytes is 16. They are read raw because no complete frame ever arrives.
    EXPECT_EQ(a.Raw(kUserList.size() / 2), Bytes(kUserList.begin(), kUserList.begin() + 16));
    EXPECT_TRUE(a.ClosedByPeer());
}

// A stalled connection's socket fills; the simulator serves the others and
// reads it again when the stall ends.
TEST_F(Faults, AStalledReaderFillsItsSocketWhileOthersAreServed) {
    // A bare descriptor, since the test has to fill the socket without reading any answers. It
    // connects before the other client and so becomes connection 1, which the conns check confirms
    // before the stall names it.
    const int stalled = RawConnect(sim.socketPath());
    ASSERT_GE(stalled, 0);
    Client other(sim.socketPath());
    ASSERT_EQ(Ctl("conns").substr(0, 5), "ok 1:");
    // Before the command: the stall starts before its answer comes.
    const auto since = Clock::now();
    ASSERT_EQ(Ctl("fault stall conn:1 1000"), "ok");
    ::fcntl(stalled, F_SETFL, O_NONBLOCK);
    // Sends 8-byte requests until the non-blocking socket takes no more. errno has to be checked
    // straight after the loop, before another call can change it.
    std::size_t sent = 0;
    while (::send(stalled, kProfileRequest.data(), kProfileRequest.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(kProfileRequest.size()))
        sent += kProfileRequest.size();
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    EXPECT_GT(sent, 0u);
    other.Send(kProfileRequest);
    EXPECT_EQ(other.Frame(), kProfile);
    EXPECT_LT(MsSince(since), 1000) << "the loop waited for the stall";
    // The 16 characters compared end after "conn:1 "; what follows is left out of the comparison.
    EXPECT_EQ(Ctl("faults").substr(0, 16), "ok stall conn:1 ");
    // Once the stall is over, the requests are answered.
    pollfd p{stalled, POLLIN, 0};
    // Becomes readable with the first answer after the stall, and the check below shows that none
    // came earlier.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_GE(MsSince(since), 1000);
    uint8_t first[8];
    // One profile answer is 8 bytes; the answers to the other requests are left unread.
    ASSERT_EQ(::recv(stalled, first, sizeof first, MSG_WAITALL), 8);
    EXPECT_EQ(Bytes(first, first + 8), kProfile);
    ::close(stalled);
}

TEST_F(Faults, BadCommandsAreRefusedWholeNamingTheArgument) {
    // Makes connection 1 exist, so that "fault stall conn:1 0" is refused for its time and not for
    // a missing connection, as conn:7 is.
    Client a(sim.socketPath());
    // Each command line is paired with its exact answer. In "restart 1 2" the error names the 2,
    // because a number without a mode is taken as the pause. A restart that got through would end
    // connection a, which is used again after the loop.
    const std::pair<const char *, const char *> cases[] = {
        {"fault drop", "error wrong number of arguments: fault drop TYPE [COUNT]"},
        {"fault drop UserList 1 2", "error wrong number of arguments: fault drop TYPE [COUNT]"},
        {"fault drop Nope",
         "error bad request type 'Nope' (a request's name or number in the message list)"},
        {"fault drop 200",
         "error bad request type '200' (a request's name or number in the message list)"},
        {"fault duplicate UserList 0", "error bad count '0' (1 to 1000000000)"},
        {"fault delay UserList 0", "error bad delay in ms '0' (1 to 600000)"},
        {"fault delay UserList soon 1", "error bad delay in ms 'soon' (1 to 600000)"},
        {"fault corrupt UserList bent", "error bad damage 'bent' (short, class or cut)"},
        {"fault stall conn:0 100", "error bad conn: argument 'conn:0' (conn:1 to 4294967295)"},
        {"fault stall conn:7 100", "error no connection 7"},
        {"fault stall conn:1 0", "error bad stall in ms '0' (1 to 600000)"},
        {"fault bend UserList", "error unknown command 'fault bend' (try help)"},
        {"restart later", "error bad restart mode 'later' (keep or reset)"},
        {"restart keep soon", "error bad pause in ms 'soon' (0 to 600000)"},
        {"restart 1 2", "error bad argument '2' (restart [keep|reset] [PAUSE_MS])"},
        {"requests conn:x", "error bad conn: argument 'conn:x' (conn:1 to 4294967295)"},
        {"requests --json --json",
         "error bad argument '--json' (requests [conn:N|app:ID] [--json])"},
        {"expect Nope", "error unknown request 'Nope' (a name of the message list)"},
        {"expect Dial colour=red", "error bad field 'colour=' (Dial has no field colour)"},
        {"expect Dial within:soon", "error bad within: argument 'within:soon' (within:SECONDS, 0 "
                                    "to 3600)"},
        {"expect Dial app:1 conn:1", "error more than one conn: or app: argument"},
        {"expect Dial 5550123",
         "error bad argument '5550123' (FIELD=VALUE, within:SECONDS, conn:N or app:ID)"},
    };
    for (const auto &[line, answer] : cases) EXPECT_EQ(Ctl(line), answer) << line;
    // No refused command may leave a fault behind; the unchanged user list then confirms it on the
    // wire.
    EXPECT_EQ(Ctl("faults"), "ok");
    a.Send(Req(9));
    EXPECT_EQ(a.Frame(), kUserList);
}

TEST_F(Faults, ScenarioLinesSetFaultsAndABadOneIsRefusedBeforeStart) {
    const std::string bad = dir.path + "/bad.scn";
    std::ofstream(bad) << "at 0 fault drop UserList\nat 0 fault delay UserList\n";
    // The fixture's simulator is already running in dir, so the refused one gets a directory of
    // its own.
    TempDir other;
    SimProcess refused(other.path, {"--scenario", bad}, false);
    EXPECT_EQ(refused.Wait(), 1);
    EXPECT_NE(
        refused.LogText().find("bad.scn:2: wrong number of arguments: fault delay TYPE MS [COUNT]"),
        std::string::npos)
        << refused.LogText();
}

class Restart : public Faults {};

TEST_F(Restart, KeepsOrResetsTheStateAndEndsConnectionsAndCalls) {
    struct Case {
        const char *command;
        bool keeps;
    };
    for (const Case c :
         {Case{"restart keep", true}, Case{"restart reset", false}, Case{"restart", true}}) {
        SCOPED_TRACE(c.command);
        // All three cases share one simulator; the reset removes the user that the case before
        // added or kept.
        ASSERT_EQ(Ctl("reset"), "ok");
        const std::string initial = Ctl("state --json");
        Client a(sim.socketPath());
        a.Register(1);
        ASSERT_EQ(Ctl("user-add Zoe").substr(0, 3), "ok ");
        ASSERT_EQ(Ctl("ring 5550160").substr(0, 3), "ok ");
        const std::string before = Ctl("state --json");
        // Unless the state has changed, keeping and resetting could not be told apart below.
        ASSERT_NE(before, initial);
        EXPECT_EQ(Ctl(c.command), "ok");
        EXPECT_TRUE(a.ClosedByPeer());
        // Equal to before even though the client and the call are gone, so the JSON state does not
        // count connections or calls; the summary line checks those. A bare "restart" behaves like
        // keep.
        EXPECT_EQ(Ctl("state --json"), c.keeps ? before : initial);
        const std::string summary = Ctl("state");
        EXPECT_NE(summary.find(" connections=0 calls=0"), std::string::npos) << summary;
        // It listens again at once: a new application is served.
        Client b(sim.socketPath());
        b.Send(kProfileRequest);
        EXPECT_EQ(b.Frame(), kProfile);
    }
}

TEST_F(Restart, WithAPauseAnswersOnceItListensAgainAndKeepsAnswersInOrder) {
    ControlConn waiting(sim.controlPath()), other(sim.controlPath());
    const auto since = Clock::now();
    // Both commands go out in one send. The answer to "faults" must wait behind the restart's,
    // which is held back until the pause is over.
    waiting.Send("restart reset 400\nfaults\n");
    // Another control connection is answered meanwhile; no application can
    // connect.
    EXPECT_EQ(other.Ask("faults"), "ok");
    EXPECT_EQ(RawConnect(sim.socketPath()), -1);
    // A second restart is refused, not queued, while the first is pausing.
    EXPECT_EQ(other.Ask("restart"), "error a restart is under way");
    EXPECT_EQ(waiting.Line(), "ok");
    EXPECT_GE(MsSince(since), 400);
    // This is the answer to "faults": an empty list.
    EXPECT_EQ(waiting.Line(), "ok");
    Client a(sim.socketPath());
    a.Send(kProfileRequest);
    EXPECT_EQ(a.Frame(), kProfile);
}

class RequestLog : public Faults {};

// Builds a type 16 request around the number. For "5550123" that is 23 zero bytes, a length byte,
// 7 digits and 2 closing bytes, 33 in all; with the four-byte header it makes the length 37 that
// the JSON log shows.
Bytes Dial(const std::string &number) {
    return Req(16,
               Cat({Bytes(23, 0), {static_cast<uint8_t>(number.size())}, Txt(number), H("05 00")}));
}

TEST_F(RequestLog, ListWhatEachConnectionSentDecodedByName) {
    Client a(sim.socketPath()), b(sim.socketPath());
    // b sends first but connected second. The log is grouped by connection number, so its request
    // is still listed last.
    b.Send(Req(9));
    EXPECT_EQ(b.Frame(), kUserList);
    a.Register(1);
    a.Send(Dial("5550123"));
    // Waiting for the profile ensures that the simulator has read the Dial before the log is asked
    // for.
    UntilProfile(a);
    const std::string register1 = "conn:1 Register userId=1 endpoint=5 app=1";
    const std::string dial =
        "conn:1 Dial ownLength=0 own=\"\" b3=0 source=0 number=5550123 endpoint=5 b6=0; "
        "conn:1 GetProfile value=2";
    EXPECT_EQ(Ctl("requests"), "ok " + register1 + "; " + dial + "; conn:2 UserList");
    // The app number comes from a's Register, yet the filter also finds its later requests, which
    // carry none themselves. b never registered and is left out.
    EXPECT_EQ(Ctl("requests app:1"), "ok " + register1 + "; " + dial);
    EXPECT_EQ(Ctl("requests conn:2"), "ok conn:2 UserList");
    // An unknown connection gives an empty list here, not an error as in "fault stall".
    EXPECT_EQ(Ctl("requests conn:3"), "ok");
    EXPECT_EQ(Ctl("requests conn:1 --json"),
              R"(ok [{"app":1,"conn":1,"fields":{"app":1,"endpoint":5,"userId":1},"length":8,)"
              R"("name":"Register","type":0},{"app":1,"conn":1,"fields":{"b3":0,"b6":0,)"
              R"("endpoint":5,"number":"5550123","own":"","ownLength":0,"source":0},)"
              R"("length":37,"name":"Dial","type":16},{"app":1,"conn":1,"fields":{"value":2},)"
              R"("length":8,"name":"GetProfile","type":1}])");
}

TEST_F(RequestLog, AConnectionKeepsItsLast200) {
    Client a(sim.socketPath());
    a.Register(1);
    // One Register, 199 lists and the profile request make 201, one more than is kept.
    for (int i = 0; i < 199; ++i) a.Send(Req(9));
    UntilProfile(a);
    const std::string all = Ctl("requests conn:1");
    // The register request, the first of 201, is gone.
    EXPECT_EQ(all.substr(0, 19), "ok conn:1 UserList;");
    // Starts at 1 because entries are counted by their separators: 199 of them mean 200 entries.
    std::size_t kept = 1;
    for (std::size_t at = all.find("; "); at != std::string::npos; at = all.find("; ", at + 1))
        ++kept;
    EXPECT_EQ(kept, 200u);
    EXPECT_TRUE(all.ends_with("; conn:1 GetProfile value=2")) << all.substr(all.size() - 40);
}

TEST_F(RequestLog, ExpectCountsFromTheLastExpectAndNamesWhatCameInstead) {
    ControlConn ctl(sim.controlPath());
    Client a(sim.socketPath());
    EXPECT_EQ(ctl.Ask("expect Register"), "error no Register; nothing came");
    a.Register(1);
    EXPECT_EQ(ctl.Ask("expect Register userId=1 app:1"),
              "ok conn:1 Register userId=1 endpoint=5 app=1");
    // The Register was used up by the expect before, so the same question now finds nothing.
    EXPECT_EQ(ctl.Ask("expect Register"), "error no Register; nothing came");
    a.Send(Dial("5550123"));
    UntilProfile(a);
    EXPECT_EQ(ctl.Ask("expect Dial number=999 conn:1"),
              "error no Dial number=999 conn:1; came instead: conn:1 Dial ownLength=0 own=\"\" "
              "b3=0 source=0 number=5550123 endpoint=5 b6=0; conn:1 GetProfile value=2");
    // within: the answer waits for the request.
    ctl.Send("expect UserList within:5\n");
    EXPECT_EQ(ctl.Line(100), "");
    a.Send(Req(9));
    EXPECT_EQ(ctl.Line(), "ok conn:1 UserList");
    const auto since = Clock::now();
    EXPECT_EQ(ctl.Ask("expect Hold within:0.3"), "error no Hold within 0.3 s; nothing came");
    EXPECT_GE(MsSince(since), 300);
    // reset: expectations count from the requests after it.
    a.Send(Req(9));
    // Makes sure the list request is logged before the reset; read after it, the request would
    // satisfy the last expect.
    UntilProfile(a);
    EXPECT_EQ(ctl.Ask("reset"), "ok");
    EXPECT_EQ(ctl.Ask("expect UserList"), "error no UserList; nothing came");
}

TEST_F(RequestLog, AScenarioExpectationThatFailsGivesStatus3AndNamesItsLine) {
    struct Case {
        const char *second;
        int status;
    };
    // The client sends the same two requests in both cases. The second scenario line either
    // matches the UserList, for status 0, or waits 0.2 s for a Dial that never comes, for status
    // 3.
    for (const Case c :
         {Case{"at 0 expect UserList within:5", 0}, Case{"at 0 expect Dial within:0.2", 3}}) {
        SCOPED_TRACE(c.second);
        // These simulators run beside the fixture's, so each gets a directory of its own.
        TempDir root;
        const std::string file = root.path + "/expect.scn";
        std::ofstream(file) << "at 0 expect Register within:5\n" << c.second << "\n";
        SimProcess s(root.path, {"--scenario", file, "--scenario-from-start", "--scenario-exit"});
        Client a(s.socketPath());
        a.Register(1);
        a.Send(Req(9));
        // Returns because --scenario-exit ends the simulator after the last scenario line.
        EXPECT_EQ(s.Wait(), c.status);
        const std::string log = s.LogText();
        EXPECT_NE(log.find(":1: expect Register within:5: ok conn:1 Register"), std::string::npos)
            << log;
        // The failure is logged with its scenario line number, 2, and with the request that came
        // instead.
        if (c.status != 0) {
            EXPECT_NE(log.find(":2: expect Dial within:0.2: error no Dial within 0.2 s; came "
                               "instead: conn:1 UserList"),
                      std::string::npos)
                << log;
        }
    }
}

}  // namespace
}  // namespace simtest
