// The simulated daemon, run as a child process and spoken to over its
// sockets with hand-built frames.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "sim_harness.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

// One length byte, then the text: S8("Ben") starts with 03. The cast keeps only the low eight bits
// of the size, so the text must be at most 255 bytes; at 256 the length byte would read 0 while
// the text still followed.
Bytes S8(const std::string &s) { return Cat({{static_cast<uint8_t>(s.size())}, Txt(s)}); }
// As S8 but with a two-byte length, low byte first: S16("Carla") starts with 05 00, and a text of
// 300 bytes would start with 2c 01. Names inside calls and user-to-user data have this form, so
// the two helpers cannot be swapped in an expected frame.
Bytes S16(const std::string &s) {
    return Cat({{static_cast<uint8_t>(s.size()), static_cast<uint8_t>(s.size() >> 8)}, Txt(s)});
}
Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
// Two lower-case digits for each byte, high half first and nothing between them, so 0x5a becomes
// "5a". The inject command takes this unspaced form as well as bytes parted by spaces.
std::string Hex(const Bytes &b) {
    std::string s;
    for (uint8_t c : b) {
        static constexpr char kDigits[] = "0123456789abcdef";
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}
// User-to-user data carrying a command string.
Bytes Uu(const std::string &s) { return Req(101, S16(s)); }
// The 21 zero bytes are an empty own number (a length byte and its 20 bytes), and the second byte
// of the pair after them chooses where the number comes from; 0 means it follows in the request.
// The closing 05 is the endpoint, which comes back as the second byte of the type-16 answer.
Bytes Dial(const std::string &number) {
    return Req(16, Cat({Zeros(21), H("00 00"), S8(number), H("05 00")}));
}

// The demo data's alarm clocks and diversions, as the daemon sends them.
const Bytes kAlarm0 = Cat({H("01 06 1e 1f"), Txt("Wake up", 20), Txt("Anna", 51)});
// One alarm record is 4 + 20 + 51 = 75 bytes, and a frame holds three of them. The demo data
// leaves the third slot unset, which is why expected frames end in Zeros(75) until a test fills
// it.
const Bytes kAlarm1 = Cat({H("00 08 00 60"), Txt("Weekend", 20), Txt("Ben", 51)});
// One diversion record is 4 + 21 + 21 + 1 + 21 = 68 bytes. The tests change only the second
// diversion, so this first record appears unaltered both in the answer to type 128 and in the
// later notice.
const Bytes kDiversion1 =
    Cat({H("01 14 00 01"), Txt("5550100", 21), Txt("5550199", 21), H("00"), Zeros(21)});

// GoogleTest builds a new fixture for each TEST_F, so each test has its own directory and its own
// simulator with the demo data. That is why call ids, connection numbers and new user ids can be
// written as fixed values in the expected frames.
class SimTest : public ::testing::Test {
protected:
    // Must stay declared before sim: members are built in this order, and sim takes its path from
    // here. Destruction runs the other way round, so the simulator goes before its directory does.
    TempDir dir;
    SimProcess sim{dir.path};
};

TEST_F(SimTest, AnswersFromTheDemoData) {
    struct Case {
        const char *what;
        Bytes request, answer;
    };
    // Expected bytes read from left to right. In the user list, 03 00 is the count, then come id
    // 01 00, "Anna" and application 01, then id 02 00, "Ben" and 01, and so on. Some requests are
    // answered under another type: 104 by 98, 115 by 114 and 117 by 116. The row that writes
    // preferences stands last, so no earlier row sees its change.
    const Case cases[] = {
        {"register", Req(0, H("01 00 05 01")), H("08 00 00 80 01 00 00 00")},
        {"register unknown user", Req(0, H("09 00 05 01")), H("08 00 00 80 09 00 01 00")},
        {"profile", Req(1, H("02 00 00 00")), Answer(1, H("01 01 00 00"))},
        {"user list", Req(9),
         Answer(9, Cat({H("03 00 01 00"), S8("Anna"), H("01 02 00"), S8("Ben"), H("01 03 00"),
                        S8("Kitchen"), H("02")}))},
        {"user name", Req(12, H("02 00")), Answer(12, Cat({H("02 00 00 00"), S8("Ben")}))},
        {"list info", Req(39), Answer(39, H("03 00 02"))},
        {"list entry with value", Req(65, H("00 00")),
         Answer(65, Cat({H("00 00"), S8("5550142"), S16("Carla"), S8("5550100"),
                         H("0e 03 e8 07 0c 00 36 01 01"), H("00"), H("01 00 00 00")}))},
        {"list entry with flags", Req(40, H("02 00")),
         Answer(40, Cat({H("02 00"), S8("5550123"), S16("Doctor Berg"), S8("5550101"),
                         H("0c 03 e8 07 08 37 00 00 01"), H("01")}))},
        {"list entry past the end", Req(37, H("09 00")),
         Answer(37, Cat({H("09 00 00 00 00 00"), Zeros(9)}))},
        {"alarm clock", Req(119), Answer(119, Cat({kAlarm0, kAlarm1, Zeros(75)}))},
        {"no-ring time", Req(112, H("01 00")), Answer(112, H("01 00 00 00 01 98 08 bc 02 7f"))},
        {"no-ring time of no user", Req(112, H("07 00")),
         Answer(112, H("07 00 01 00 00 00 00 00 00 00"))},
        {"answering machine status", Req(104), Answer(98, H("00 01 03 02 01 00 01 01 00"))},
        {"snoop", Req(23, Cat({Txt("a", 20), Txt("b", 20), H("07"), Zeros(4)})),
         Answer(23, H("07 00"))},
        {"call progress", Req(21, H("09")), Answer(21, H("09"))},
        {"diversions", Req(128),
         Answer(128, Cat({H("02 00"), kDiversion1, H("02 00 00 00"), Txt("5550101", 21),
                          Txt("5550142", 21), H("01"), Txt("busy", 21)}))},
        {"mail accounts", Req(115),
         Answer(114, Cat({H("02 00 00"), S8("Private"), S8("mail.example.org"), S8("anna"),
                          S8("anna@example.org"), H("e3 03 01 00 01 00 2c 01 00 00 01 02 01"),
                          S8("Work"), S8("imap.example.com"), S8("ben"), S8("ben@example.com"),
                          H("e1 03 01 00 02 00 58 02 00 00 01 00")}))},
        {"news feeds", Req(117),
         Answer(116, Cat({H("02 00 00"), S8("News"), S8("http://news.example.org/rss"),
                          H("08 07 00 00 01 02 00 01 00 02 00 01"), S8("Weather"),
                          S8("http://weather.example.org/rss"), H("10 0e 00 00 00 00 00")}))},
        {"phone preferences keep a known number's text",
         Req(3, Cat({H("01 01"), Txt("5550100", 20), H("07 02 01 03 04 01 05 06")})),
         Answer(3, Cat({H("01 01"), Txt("5550100", 20), Txt("Home", 17), H("07"),
                        Txt("Demo line", 21), H("02 01 03 05 04 01 06")}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection for each row keeps a surplus frame of one row from being read as the
        // answer to the next. Apart from the register rows these clients do not register, so the
        // requests shown must work without it.
        Client a(sim.socketPath());
        a.Send(c.request);
        EXPECT_EQ(a.Frame(), c.answer);
    }
}

TEST_F(SimTest, DialAndCallControl) {
    Client a(sim.socketPath());
    a.Register(1);
    a.Send(Dial("123"));
    // The payload is call id 1, endpoint 5, then code 0 for success. The first call of a new
    // simulator has id 1, and the steps below rely on that number.
    EXPECT_EQ(a.Frame(), Answer(16, H("01 05 00 00 00")));
    // One call: id 1, kind 1, number "123". The six zero bytes after the number are four fixed
    // ones and the two-byte length of an empty name. The slot that starts with ff is the unused
    // second call.
    EXPECT_EQ(a.Frame(), Answer(20, Cat({H("01 05 00 00 01 01"), S8("123"), H("00 00 00 00 00 00"),
                                         H("ff 00 00 00 00 00 00 00 00"), H("00 00")})));
    EXPECT_EQ(a.Frame(), Answer(21, H("01")));
    EXPECT_EQ(a.Frame(), Answer(21, H("02")));
    EXPECT_EQ(a.Frame(), Answer(21, H("03")));
    // The dialled number went into list 0, and every connection hears of it.
    EXPECT_EQ(a.Frame(), Answer(36, H("03 00 00"), 0x81));

    // One request on the call dialled above and what must come back. The firstId and firstKind
    // values are compared only when calls is 0 or more, so the zeros in the refused rows mean
    // nothing.
    struct Step {
        const char *what;
        Bytes request;
        int calls;  // call count in the type-20 event; -1: no event
        uint8_t firstId, firstKind;
        uint8_t progress;
    };
    // The rows share one call and must run in this order: hold turns kind 3 into 4, retrieve turns
    // it back, and disconnect needs the call to be still there. A refused request yields only
    // progress ff and no type-20 event, so a second hold changes nothing that retrieve depends on.
    const Step steps[] = {
        {"hold", Req(32), 1, 1, 4, 4},
        {"hold with nothing active", Req(32), -1, 0, 0, 0xff},
        {"retrieve", Req(33), 1, 1, 3, 5},
        {"conference with one call", Req(34, H("00")), -1, 0, 0, 0xff},
        {"transfer with one call", Req(35), -1, 0, 0, 0xff},
        {"disconnect an unknown call", Req(103, H("09")), -1, 0, 0, 0xff},
        {"disconnect", Req(17), 0, 0xff, 0, 6},
        {"disconnect with no call", Req(17), -1, 0, 0, 0xff},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        a.Send(s.request);
        // The type-20 event comes before the progress frame. Reading it only where one is due
        // keeps the stream in step: an event sent for a refused request would turn up in the
        // progress comparison below and fail it.
        if (s.calls >= 0) {
            const Bytes info = a.Frame();
            EXPECT_EQ(Message(info), "CallInfo");
            EXPECT_EQ(Field(info, "byte0"), s.calls);
            EXPECT_EQ(Field(info, "call1Id"), s.firstId);
            EXPECT_EQ(Field(info, "call1Kind"), s.firstKind);
        }
        EXPECT_EQ(a.Frame(), Answer(21, {s.progress}));
    }

    // Two calls: the first goes on hold, then both join, then one leaves.
    a.Send(Dial("5550142"));
    // The id is 2 although call 1 has ended: an id is not handed out again straight away. The
    // later checks for ids 2 and 3 build on this.
    EXPECT_EQ(a.Frame(), Answer(16, H("02 05 00 00 00")));
    Bytes info = a.Frame();
    // The dial carried only a number, yet the call is named "Carla", the name that the demo list
    // entry for 5550142 holds. The earlier "123" has no such entry and came with an empty name.
    EXPECT_EQ(info, Answer(20, Cat({H("01 05 00 00 02 01"), S8("5550142"), H("00 00 00 00"),
                                    S16("Carla"), H("ff 00 00 00 00 00 00 00 00"), H("00 00")})));
    // These four frames have to be read although they are not checked, since Frame returns the
    // next one in order and the answer to the second dial would otherwise be compared with a
    // progress frame.
    for (int i = 0; i < 4; ++i) a.Frame();  // progress 1 to 3, list notice
    a.Send(Dial("456"));
    EXPECT_EQ(a.Frame(), Answer(16, H("03 05 00 00 00")));
    // Dialling with a call active puts that call on hold by itself. The new call has id 3 and
    // takes the second slot, behind the held call 2, whose kind is now 4.
    info = a.Frame();
    EXPECT_EQ(Field(info, "byte0"), 2);  // two calls: the held one first
    EXPECT_EQ(Field(info, "call1Id"), 2);
    EXPECT_EQ(Field(info, "call1Kind"), 4);
    for (int i = 0; i < 4; ++i) a.Frame();
    a.Send(Dial("789"));
    // A type-20 frame has two call slots and both are taken, so the third dial is refused with id
    // ff and code 02. The existing calls get no event, and the next frame read is already the one
    // for the conference.
    EXPECT_EQ(a.Frame(), Answer(16, H("ff 05 02 00 00")));  // no free call

    a.Send(Req(34, H("00")));
    info = a.Frame();
    EXPECT_EQ(Field(info, "call2Tag"), 1);
    EXPECT_EQ(Text(info, "text"), "conference");
    EXPECT_EQ(a.Frame(), Answer(21, H("07")));

    // Request 103 names the call to end, where 17 names none. With call 2 gone the frame counts
    // one call, and call 3 has moved up into the first slot; the second slot is not left holding
    // it alone.
    a.Send(Req(103, H("02")));
    info = a.Frame();
    EXPECT_EQ(Field(info, "byte0"), 1);
    EXPECT_EQ(Field(info, "call1Id"), 3);
    EXPECT_EQ(a.Frame(), Answer(21, H("06")));
    a.Send(Req(17));
    // With no call left both slots are in the empty form, ff and eight zero bytes, and the count
    // is 0. The endpoint byte still reads 05.
    EXPECT_EQ(a.Frame(), Answer(20, Cat({H("00 05 00 00"), H("ff 00 00 00 00 00 00 00 00"),
                                         H("ff 00 00 00 00 00 00 00 00"), H("00 00")})));
    EXPECT_EQ(a.Frame(), Answer(21, H("06")));
}

// A line's one call (id, kind, number) and an empty second slot, as type 20.
Bytes OneCall(uint8_t id, uint8_t kind, const std::string &number, const std::string &name = "",
              uint8_t endpoint = 5) {
    // A slot is id, kind, number, four zero bytes and a name with a two-byte length. The kinds met
    // in these tests are 1 just after dialling, 2 while ringing, 3 once connected and 4 on hold.
    // With the default empty name the last two parts are the same six zero bytes that the dial of
    // "123" shows.
    return Answer(20, Cat({H("01"),
                           {endpoint},
                           H("00 00"),
                           {id, kind},
                           S8(number),
                           H("00 00 00 00"),
                           S16(name),
                           H("ff 00 00 00 00 00 00 00 00"),
                           H("00 00")}));
}

// Calls belong to the application: they outlive the connection that placed
// them, a connection that registers learns them, and the frames about them
// go to every connection of the application and to no other.
TEST_F(SimTest, CallsBelongToTheApplicationAndOutliveTheConnection) {
    // Registered before the dial on purpose: this connection must receive the list notice that the
    // dial causes, but none of the call frames, and the end of the test checks both.
    Client other(sim.socketPath());
    other.Register(2, 3);
    {
        // The block ends the connection while the call is still up. Only the dial answer has been
        // read by then, which shows that the simulator has taken the call before its owner goes
        // away.
        Client a(sim.socketPath());
        a.Register(1);
        a.Send(Dial("123"));
        EXPECT_EQ(a.Frame(), Answer(16, H("01 05 00 00 00")));
    }
    EXPECT_NE(Control(sim.controlPath(), "state").find(" calls=1"), std::string::npos);
    Client b(sim.socketPath()), c(sim.socketPath());
    // Register hands back the frames that follow the registration answer, here the one call,
    // already connected (kind 3) and still under id 1.
    EXPECT_EQ(b.Register(1), std::vector<Bytes>{OneCall(1, 3, "123")});
    // The same call as b was told of, but with endpoint 6: the endpoint in a call frame is that of
    // the connection it goes to, not of the one that dialled.
    EXPECT_EQ(c.Register(1, 2, 6), std::vector<Bytes>{OneCall(1, 3, "123", "", 6)});
    b.Send(Req(32));
    for (Client *x : {&b, &c}) {
        EXPECT_EQ(Field(x->Frame(), "call1Kind"), 4);  // held
        EXPECT_EQ(x->Frame(), Answer(21, H("04")));
    }
    // Either connection may end the call, though neither placed it, and both are told of it.
    c.Send(Req(103, H("01")));
    for (Client *x : {&b, &c}) {
        EXPECT_EQ(Field(x->Frame(), "byte0"), 0);  // no call
        EXPECT_EQ(x->Frame(), Answer(21, H("06")));
    }
    // The other application heard nothing of it: its next frame answers it.
    other.Send(Req(21, H("ee")));
    // The notice from the dial has been waiting since the start and must be read first. The echo
    // of ee coming directly after it proves that no hold, hang-up or progress frame of application
    // 1 was queued here.
    EXPECT_EQ(other.Frame(), Answer(36, H("03 00 00"), 0x81));  // the dial's list notice
    EXPECT_EQ(other.Frame(), Answer(21, H("ee")));
}

TEST_F(SimTest, RingReachesTheApplicationAndTheFirstAnswerWins) {
    Client a(sim.socketPath()), b(sim.socketPath()), other(sim.socketPath());
    a.Register(1);
    b.Register(1);
    other.Register(2, 3);
    const std::string ctl = sim.controlPath();
    EXPECT_EQ(Control(ctl, "ring 5550142 \"Carla M\""), "ok 1");
    // The number stands in the frame twice and is followed by an empty third text; the caller's
    // name has a two-byte length. The name given to ring is used as it is, so it reads "Carla M"
    // and not the "Carla" of the demo list.
    const Bytes ind =
        Answer(18, Cat({S8("5550142"), S8("5550142"), S8(""), H("01 00 00 00 00 00 00 00"),
                        S16("Carla M"), S16(""), H("00 05 01 00 00")}));
    const Bytes ringing = OneCall(1, 2, "5550142", "Carla M");
    for (Client *x : {&a, &b}) {
        EXPECT_EQ(x->Frame(), ind);
        EXPECT_EQ(x->Frame(), ringing);
    }
    // A connection that registers while it rings is told too.
    Client late(sim.socketPath());
    // The late connection gets the same two frames in the same order, ring first and call state
    // second, so a client needs no special case for joining during a ring.
    EXPECT_EQ(late.Register(1), (std::vector<Bytes>{ind, ringing}));

    b.Send(Req(18, H("00 00 05 00")));
    // The connection that answered and those that did not get the same three frames. No frame says
    // who won, so a loser learns it from the call turning to kind 3.
    for (Client *x : {&a, &b, &late}) {
        EXPECT_EQ(x->Frame(), OneCall(1, 3, "5550142", "Carla M"));
        EXPECT_EQ(x->Frame(), Answer(21, H("03")));
        EXPECT_EQ(x->Frame(), Answer(39 + 25, H("03 00 02"), 0x81));  // list 2, received
    }
    // The call is no longer ringing, so the answer fails with progress ff, which goes to the
    // asker; the connected call stays as it is.
    a.Send(Req(18, H("00 00 05 00")));  // too late
    EXPECT_EQ(a.Frame(), Answer(21, H("ff")));

    // A second call that nobody answers ends as a missed call in list 1.
    EXPECT_EQ(Control(ctl, "ring 5550177 app:1"), "ok 2");
    EXPECT_EQ(Message(a.Frame()), "ConnectInd");
    EXPECT_EQ(Field(a.Frame(), "byte0"), 2);  // two calls
    // Call 1 is connected and call 2 still rings, so both slots of the application are taken. The
    // third ring is refused on the control socket, and the next frame that a reads is already
    // about the hang-up of call 2.
    EXPECT_EQ(Control(ctl, "ring 5550188"), "error application 1 has no free call");
    EXPECT_EQ(Control(ctl, "remote-hangup 2"), "ok");
    EXPECT_EQ(a.Frame(), OneCall(1, 3, "5550142", "Carla M"));
    EXPECT_EQ(a.Frame(), Answer(21, H("06")));
    // List 1 had 3 entries, 2 of them in the notice's second count; the unanswered call makes it 4
    // and 3. Call 1 was answered and went to list 2 instead, whose notices have type 64.
    EXPECT_EQ(a.Frame(), Answer(39, H("04 00 03"), 0x81));
    EXPECT_EQ(Control(ctl, "remote-hangup 2"), "error no call 2");

    other.Send(Req(21, H("ee")));
    // The two notices come in the order of their causes: type 64 when call 1 was answered, type 39
    // when call 2 was missed. The ee echo right after them shows that no call frame reached this
    // application.
    EXPECT_EQ(Field(other.Frame(), "type"), 64);  // list notices reach everyone
    EXPECT_EQ(Field(other.Frame(), "type"), 39);
    EXPECT_EQ(other.Frame(), Answer(21, H("ee")));
}

// Messages, users and missed calls from the control socket, with the
// notices an application sees; reset brings the starting data back.
TEST_F(SimTest, ScenesChangeTheStateAndSendTheirNotices) {
    Client a(sim.socketPath()), kitchen(sim.socketPath());
    a.Register(1);
    kitchen.Register(2, 3);
    const std::string ctl = sim.controlPath();
    // The result is the id of the new message. The notice is the whole answering-machine status:
    // its third byte, the message total, goes from the demo's 3 to 4, and the fourth, the new
    // ones, from 2 to 3.
    EXPECT_EQ(Control(ctl, "message 5550111 42"), "ok 4");
    for (Client *x : {&a, &kitchen})
        EXPECT_EQ(x->Frame(), Answer(98, H("00 01 04 03 01 00 01 01 00")));
    EXPECT_EQ(Control(ctl, "user-add Zoe app:2"), "ok 4");
    // User 4 belongs to application 2, so only kitchen is told. Were a sent this notice as well,
    // the missed-call check below would fail, because a would read the user frame first.
    EXPECT_EQ(kitchen.Frame(), Answer(8, Cat({H("00 00 04 00"), S8("Zoe"), H("02")}), 0x81));
    EXPECT_EQ(Control(ctl, "user-remove 4"), "ok");
    EXPECT_EQ(kitchen.Frame(), Answer(10, H("00 00 04 00 02"), 0x81));
    EXPECT_EQ(Control(ctl, "missed 5550142"), "ok");
    for (Client *x : {&a, &kitchen}) EXPECT_EQ(x->Frame(), Answer(39, H("04 00 03"), 0x81));
    a.Send(Req(40, H("00 00")));
    // Entry 0 is the call just added: new entries go to the front of the list and the older ones
    // move back by one.
    EXPECT_EQ(Text(a.Frame(), "text1"), "5550142");
    // Connections are numbered in the order in which they were accepted, so conn:2 is kitchen, the
    // second client made above.
    EXPECT_EQ(Control(ctl, "drop conn:2"), "ok");
    EXPECT_TRUE(kitchen.ClosedByPeer());
    EXPECT_NE(Control(ctl, "state").find("list1=4 "), std::string::npos);
    EXPECT_EQ(Control(ctl, "reset"), "ok");
    EXPECT_NE(Control(ctl, "state").find("list1=3 "), std::string::npos);
}

// Every bad command line is answered with a reason, and the simulator goes
// on serving; a control client that never reads is dropped.
TEST_F(SimTest, ControlCommandsCheckTheirArguments) {
    const std::string ctl = sim.controlPath();
    // The values sit just past their limits: 256 for an application, 51 characters for a name. The
    // argument count is checked before the arguments: "555 Carla Berg app:1" has four and fails
    // the count, while "555 Carla Berg" has the three that are allowed and fails only because the
    // last one is not an app: argument.
    const std::pair<std::string, std::string> bad[] = {
        {"frobnicate", "error unknown command 'frobnicate' (try help)"},
        {"", "error empty line"},
        {"ring", "error wrong number of arguments: ring NUMBER [NAME] [app:ID]"},
        {"ring 555 Carla Berg app:1",
         "error wrong number of arguments: ring NUMBER [NAME] [app:ID]"},
        {"ring 555 Carla Berg", "error too many arguments"},
        {"ring 55x5", "error bad number '55x5' (digits, * # +, at most 32)"},
        {"ring 555 app:256", "error bad app: argument 'app:256' (app:0 to 255)"},
        {"ring 555 \"Carla", "error unterminated quote"},
        {"ring 555 " + std::string(51, 'n'),
         "error bad name '" + std::string(51, 'n') + "' (1 to 50 characters)"},
        {"remote-hangup 0", "error bad call id '0' (1 to 254)"},
        {"remote-hangup 7", "error no call 7"},
        {"message 555 70000", "error bad length in seconds '70000' (0 to 65535)"},
        {"user-remove -1", "error bad user id '-1' (0 to 65535)"},
        {"drop 1", "error bad conn: argument '1' (conn:1 to 4294967295)"},
        {"drop conn:0", "error bad conn: argument 'conn:0' (conn:1 to 4294967295)"},
        {"reset now", "error wrong number of arguments: reset"},
        {"state --xml", "error unknown option '--xml'"},
        {std::string("ring \x01\x02\xff"), "error the line holds control bytes"},
        {"ring 555 \xff\xfe", "error text that is not UTF-8 or not Latin-1"},
    };
    for (const auto &[line, answer] : bad) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Control(ctl, line), answer);
    }
    // A line over the limit is refused and skipped; the next one is served.
    const std::string longLine = "inject all " + std::string(600 * 1024, '0');
    // The line holds 600 * 1024 = 614400 digits after its command, past the bound of 524288 bytes,
    // so it is turned down for its length before its target or bytes matter.
    const std::string answers = Control(ctl, longLine + "\nstate");
    EXPECT_EQ(answers, "error line over 524288 bytes");

    // Commands sent, answers never read: dropped at the queue bound.
    {
        Client deaf(ctl);
        std::string lines;
        // Each command is 13 bytes, so ten batches of 2000 ask for 20000 full states with only
        // 260000 bytes. The answers outgrow the requests many times over, and they are what fills
        // the queue of a client that does not read.
        for (int i = 0; i < 2000; ++i) lines += "state --json\n";
        bool dropped = false;
        // The simulator may close the connection before the last batch is written, and Send then
        // throws. That is one of two good outcomes; the other is that the sends succeed and the
        // hang-up is seen afterwards.
        try {
            for (int i = 0; i < 10; ++i) deaf.Send(Bytes(lines.begin(), lines.end()));
        } catch (const std::runtime_error &) {
            dropped = true;  // closed while we were still sending
        }
        EXPECT_TRUE(dropped || deaf.HungUp(5000));
    }
    EXPECT_EQ(Control(ctl, "ring 5550123 Doctor"), "ok 1");
    Client a(sim.socketPath());
    // Two frames follow the registration, the ring and its call state, so the flood has cost
    // neither the call nor the service to applications.
    EXPECT_EQ(a.Register(1).size(), 2u);
}

// --data starts from a JSON state file of the shape `state --json` shows.
TEST(SimData, StartsFromAStateFileAndRefusesABadOne) {
    TempDir dir;
    const std::string file = dir.path + "/data.json";
    std::ofstream(file)
        << R"({"users":[{"id":7,"name":"Jörg","app":4}],"lists":[[],[{"number":"5550999"}],[]]})";
    {
        SimProcess sim(dir.path, {"--data", file});
        Client a(sim.socketPath());
        a.Send(Req(9));
        // The file holds the name in UTF-8, where ö takes two bytes; frames carry Latin-1, where
        // it is the single byte F6. The length byte is therefore 4 for "Jörg", not 5.
        EXPECT_EQ(a.Frame(), Answer(9, Cat({H("01 00 07 00"), S8("J\xF6rg"), H("04")})));
        const std::string json = Control(sim.controlPath(), "state --json");
        // Fields are printed in alphabetical order, app before id before name, whatever their
        // order in the file. The name is back in UTF-8 here.
        EXPECT_NE(json.find(R"("users":[{"app":4,"id":7,"name":"Jörg")"), std::string::npos)
            << json;
        EXPECT_NE(
            Control(sim.controlPath(), "state").find("users=1 registrations=0 list0=0 list1=1 "),
            std::string::npos);
    }
    const std::pair<const char *, const char *> bad[] = {
        {R"({"users": 3})", "/users: an array was expected, found number"},
        {R"({"usres": []})", "/usres: unknown field"},
        {R"({"users": [)", "parse error"},
        {R"({"users":[{"name":"\u20ac"}]})", "beyond Latin-1"},
    };
    for (const auto &[text, why] : bad) {
        SCOPED_TRACE(text);
        // Every row overwrites the same file, and trunc leaves nothing of a longer earlier text
        // behind that could cause a different error.
        std::ofstream(file, std::ios::trunc) << text;
        SimProcess sim(dir.path, {"--data", file}, false);
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_NE(sim.LogText().find(why), std::string::npos) << sim.LogText();
    }
}

// A scenario with one bad line is refused whole, naming the line, before
// anything listens.
TEST(SimScenario, ABadLineRefusesTheWholeFile) {
    TempDir dir;
    const std::string file = dir.path + "/s";
    // Each reason starts with :2: because the bad line is written second, between two good ones.
    // Times run from 0 to 86400 seconds, one day. The command after the time passes the same
    // checks as a control line, so "5x5" and "dance" fail at start-up and not when their time
    // comes.
    const std::pair<const char *, const char *> bad[] = {
        {"ring 555", ":2: expected 'at SECONDS COMMAND ...'"},
        {"at soon ring 555", ":2: bad time 'soon' (seconds, 0 to 86400)"},
        {"at -1 ring 555", ":2: bad time '-1'"},
        {"at 90000 ring 555", ":2: bad time '90000'"},
        {"at 1", ":2: empty line"},
        {"at 1 ring 5x5", ":2: bad number '5x5'"},
        {"at 1 dance", ":2: unknown command 'dance'"},
    };
    for (const auto &[line, why] : bad) {
        SCOPED_TRACE(line);
        std::ofstream(file, std::ios::trunc) << "at 0.5 ring 5550123\n" << line << "\nat 2 quit\n";
        SimProcess sim(dir.path, {"--scenario", file, "--scenario-exit"}, false);
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_NE(sim.LogText().find("error: scenario " + file + why), std::string::npos)
            << sim.LogText();
        EXPECT_FALSE(fs::exists(sim.socketPath()));
    }
}

// --background returns once the simulator serves, so the next command finds
// it; a simulator that cannot start gives its status to the caller.
TEST(SimBackground, ReturnsOnceItServesOrWithTheFailure) {
    TempDir dir;
    // TELMUXD_SIM is a string literal from the build, joined to its neighbours by the compiler.
    // The single quotes keep the shell from splitting either path at a space.
    const std::string run = "TELMUX_ROOT='" + dir.path + "' '" TELMUXD_SIM "' --background --quiet";
    ASSERT_EQ(std::system(run.c_str()), 0);
    const std::string socket = dir.path + "/var/tmp/telmux";
    {
        Client a(socket);  // no wait: it listens already
        EXPECT_EQ(a.Register(1).size(), 0u);
    }
    // system returns a wait status and not the exit code, so it has to be taken apart with
    // WIFEXITED and WEXITSTATUS. The 1 must travel from the background process to the command that
    // started it.
    const int second = std::system((run + " 2>/dev/null").c_str());  // the path is in use
    ASSERT_TRUE(WIFEXITED(second));
    EXPECT_EQ(WEXITSTATUS(second), 1);
    // This process was started through the shell and no SimProcess owns it, so it has to be told
    // to quit or it would outlive the test.
    EXPECT_EQ(Control(socket + ".ctl", "quit"), "ok");
}

// A file that cannot be opened is named with the system's reason.
TEST(SimFiles, AnUnreadableFileIsNamedWithItsReason) {
    TempDir dir;
    const std::string missing = dir.path + "/nonexist";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--scenario", missing}, "cannot read the scenario file '" + missing + "': "},
        {{"--replay", missing + ".pcapng"}, "cannot read " + missing + ".pcapng: "},
    };
    for (const auto &[args, why] : cases) {
        SCOPED_TRACE(args[0]);
        SimProcess sim(dir.path, args, false);
        EXPECT_EQ(sim.Wait(), 1);
        // The ending is the system's own text for a missing file, so the message must carry the
        // error of the failed open and not a general one.
        EXPECT_NE(sim.LogText().find(why + "No such file or directory"), std::string::npos)
            << sim.LogText();
    }
}

// A capture that cannot be written is reported once; serving goes on.
TEST(SimCapture, AnUnwritableFileIsReportedOnceAndServingGoesOn) {
    TempDir dir;
    // The two paths fail at different moments: /dev/full opens but refuses each write as if the
    // disk were full, while the other path cannot be opened, since its directory does not exist.
    for (const std::string &path : {std::string("/dev/full"), dir.path + "/no/such/dir/c.pcapng"}) {
        SCOPED_TRACE(path);
        SimProcess sim(dir.path, {"--capture", path});
        Client a(sim.socketPath());
        a.Register(1);
        // Several exchanges, so that there are several frames to capture and a report for each
        // failed write would show up as a repeat.
        for (int i = 0; i < 3; ++i) {
            a.Send(Req(12, H("01 00")));
            EXPECT_EQ(a.Frame(), Answer(12, Cat({H("01 00 00 00"), S8("Anna")})));
        }
        const std::string log = sim.LogText();
        const std::size_t first = log.find("capture " + path + ": ");
        EXPECT_NE(first, std::string::npos) << log;
        // The search goes on one character past the first hit and leaves out the colon, so a
        // second line about this path counts even if it is worded differently.
        EXPECT_EQ(log.find("capture " + path, first + 1), std::string::npos) << log;
    }
}

// A replay of a damaged capture plays what came before the first bad block
// and names its offset; a file with no good frame at all is refused.
TEST(SimReplay, ADamagedCaptureStopsAtItsFirstBadBlock) {
    TempDir dir;
    const std::string file = dir.path + "/c.pcapng";
    {
        SimProcess sim(dir.path, {"--capture", file});
        Client a(sim.socketPath());
        a.Register(1);
        a.Send(Req(12, H("01 00")));
        EXPECT_EQ(Message(a.Frame()), "UserGetName");
        EXPECT_EQ(sim.Stop(SIGTERM), 0);
    }
    std::ifstream in(file, std::ios::binary);
    // The extra brackets around the first iterator are needed: without them the line would declare
    // a function and not a buffer.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    // A pcapng block repeats its total length in its last four bytes, so the end of the file tells
    // where the last block starts. With 500 bytes and a final length of 60 that is offset 440.
    // Only the low two bytes are read, enough for a block under 65536 bytes like the short answer
    // recorded here.
    const std::size_t last =
        bytes.size() - (bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8);
    // Dropping three bytes cuts into the closing length of the last block, the one with the name
    // answer. The blocks before it stay whole, so the replay must play them and name the offset
    // computed above.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size() - 3));
    {
        SimProcess sim(dir.path, {"--replay", file});
        EXPECT_NE(
            sim.LogText().find("block cut short or bad length at offset " + std::to_string(last)),
            std::string::npos)
            << sim.LogText();
        Client a(sim.socketPath());
        EXPECT_EQ(a.Register(1).size(), 0u);  // the register answer was whole
        a.Send(Req(12, H("01 00")));
        EXPECT_TRUE(a.Frame(300).empty());  // the name answer was not
    }
    // Timed, a frame goes out at its time without waiting for requests.
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        SimProcess sim(dir.path, {"--replay", file, "--replay-timed"});
        Client a(sim.socketPath());
        // The client has sent nothing, not even a registration, yet both recorded answers arrive
        // in their order. Without --replay-timed, as above, it registered first.
        EXPECT_EQ(a.Frame(), Answer(0, H("01 00 00 00")));
        EXPECT_EQ(a.Frame(), Answer(12, Cat({H("01 00 00 00"), S8("Anna")})));
    }
    std::ofstream(file, std::ios::trunc) << "not a capture at all";
    SimProcess sim(dir.path, {"--replay", file}, false);
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_NE(sim.LogText().find("at offset 0"), std::string::npos) << sim.LogText();
}

TEST_F(SimTest, AnsweringMachine) {
    Client a(sim.socketPath());
    a.Register(1);
    a.Send(Dial("**603ZEBTAMMINI"));
    EXPECT_EQ(a.Frame(), Answer(16, H("01 05 00 00 00")));
    EXPECT_EQ(Message(a.Frame()), "CallInfo");
    EXPECT_EQ(a.Frame(), Answer(21, H("01")));
    // Progress goes from 1 straight to 3: the answering machine picks up without the 2 that an
    // ordinary dial shows. The main menu comes next, with no list notice in between.
    EXPECT_EQ(a.Frame(), Answer(21, H("03")));
    EXPECT_EQ(a.Frame(),
              Answer(96, Cat({H("01 00"), S8("Hauptmen\xFC"),
                              S8("Messages\nNew messages\nAnnouncements\nOn/off"), H("02 03")})));

    // New messages only: two dated texts, then the message menu.
    a.Send(Uu("*MR#"));
    // Message 1 is the first of the two new ones. The same command further down starts with
    // message 2, so this frame is also the "before" of that check.
    EXPECT_EQ(a.Frame(),
              Answer(99, Cat({H("01 00 01 02 00 03 e8 07 03 0e 0b 10 0c 00"), S8("5550142")})));
    EXPECT_EQ(Field(a.Frame(), "a"), 2);  // message 2
    Bytes menu = a.Frame();
    EXPECT_EQ(Message(menu), "Menu");
    EXPECT_EQ(Field(menu, "menuId"), 2);

    a.Send(Uu("*PM1#"));
    EXPECT_EQ(a.Frame(), Answer(105, S16("Message 1 from 5550142")));
    for (int i = 0; i < 3; ++i) {
        const Bytes voice = a.Frame();
        // The length of 165 is made up of 160 bytes of sound, the four-byte header and one byte
        // more. It is asserted first because the two checks after it mean little on a missing
        // frame.
        ASSERT_EQ(Field(voice, "length"), 165);
        EXPECT_EQ(Message(voice), "VoiceData");
        EXPECT_EQ(Field(voice, "data"), 160);
    }
    EXPECT_EQ(a.Frame(), Answer(100, H("00")));
    EXPECT_EQ(Message(a.Frame()), "Menu");

    // Message 1 is heard now.
    a.Send(Uu("*MR#"));
    // Playing message 1 made it an old one, so the list of new messages now holds message 2 alone
    // and the menu follows directly.
    EXPECT_EQ(Field(a.Frame(), "a"), 2);
    EXPECT_EQ(Message(a.Frame()), "Menu");

    a.Send(Uu("*DMO#"));
    EXPECT_EQ(a.Frame(), Answer(105, S16("2 messages deleted")));
    EXPECT_EQ(Message(a.Frame()), "Menu");
    a.Send(Uu("*RVPE#"));
    EXPECT_EQ(a.Frame(), Answer(105, S16("Recording Announcement E")));
    // The same request type carries commands and sound. While a recording runs, data that is not a
    // command is added to it, and these three bytes are the "3 bytes" in the text that *ER#
    // brings.
    a.Send(Req(101, H("03 00 d5 d5 d5")));  // sound, not a command
    a.Send(Uu("*ER#"));
    EXPECT_EQ(a.Frame(), Answer(105, S16("Announcement E recorded (3 bytes)")));
    EXPECT_EQ(Message(a.Frame()), "Menu");
    a.Send(Uu("*XY#"));
    EXPECT_EQ(a.Frame(), Answer(105, S16("Unknown command")));

    // After the call the data is no command any more: no answer.
    a.Send(Req(17));
    EXPECT_EQ(Message(a.Frame()), "CallInfo");
    EXPECT_EQ(a.Frame(), Answer(21, H("06")));
    a.Send(Uu("*MA#"));
    // A request that has to be answered, sent behind the ignored *MA#: since its status is the
    // next frame, the command produced none.
    a.Send(Req(104));
    // The third and fourth bytes are total and new messages. They started at 3 and 2; playing
    // message 1 left 1 new and 2 old, and *DMO# deleted the 2 old ones, so 1 and 1 remain.
    EXPECT_EQ(a.Frame(), Answer(98, H("00 01 01 01 00 00 01 01 01")));
    EXPECT_NE(sim.LogText().find("no answering-machine call"), std::string::npos);
}

TEST_F(SimTest, UserNoticesReachOnlyTheOtherConnectionsOfTheSameApp) {
    Client a(sim.socketPath()), b(sim.socketPath()), c(sim.socketPath());
    a.Register(1);
    b.Register(1, 2, 6);
    c.Register(2, 3, 7);
    struct Op {
        const char *what;
        Bytes request, answer, notice;
    };
    // The rows build on each other: create makes user 4, rename and remove act on it. Answer and
    // notice differ in the class byte, 0x80 against 0x81, and in where the id stands: the answer
    // has 04 00 and then the code, the notice has 00 00 and then 04 00.
    const Op ops[] = {
        {"create", Req(8, Cat({S8("Dora"), H("01")})),
         Answer(8, Cat({H("04 00 00 00"), S8("Dora"), H("01")})),
         Answer(8, Cat({H("00 00 04 00"), S8("Dora"), H("01")}), 0x81)},
        {"rename", Req(11, Cat({H("04 00"), S8("Dorothea")})),
         Answer(11, Cat({H("04 00 00 00"), S8("Dorothea"), H("01")})),
         Answer(11, Cat({H("00 00 04 00"), S8("Dorothea"), H("01")}), 0x81)},
        {"remove", Req(10, H("04 00")), Answer(10, H("04 00 00 00 01")),
         Answer(10, H("00 00 04 00 01"), 0x81)},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.what);
        a.Send(op.request);
        EXPECT_EQ(a.Frame(), op.answer);
        EXPECT_EQ(b.Frame(), op.notice);
    }
    // Nothing else was queued for the asker or the other application: the
    // next frame each gets is the answer to its own request.
    for (Client *x : {&a, &c}) {
        x->Send(Req(12, H("04 00")));
        // User 4 was removed by the last row, so the answer has code 1, an empty name and
        // application 0. A notice sent to the wrong client would be read here in its place.
        EXPECT_EQ(x->Frame(), Answer(12, H("04 00 01 00 00")));
    }
}

TEST_F(SimTest, SettingChangesReachEveryConnection) {
    Client a(sim.socketPath()), b(sim.socketPath());
    a.Register(1);
    b.Register(2, 3, 7);
    struct Change {
        const char *what;
        Bytes request, answer, notice;
    };
    // An empty answer means that the request is confirmed only by the notice. The rows run on one
    // state: the alarm fills the demo's empty third slot, and the diversion replaces the second
    // entry. The mail row takes user 2 off the second account, whose user count falls from 1 to 0;
    // its notice has the ordinary answer class, not 0x81.
    const Change changes[] = {
        {"monitor", Req(121, H("05 00 00 00")), {}, Answer(121, H("05 00 00 00"), 0x81)},
        {"alarm clock",
         Req(120, Cat({H("02 01 07 2d 1f"), Txt("Gym", 20), Txt("Carla", 51)})),
         {},
         Answer(119, Cat({kAlarm0, kAlarm1, H("01 07 2d 1f"), Txt("Gym", 20), Txt("Carla", 51)}),
                0x81)},
        {"no-ring time", Req(113, H("02 00 01 08 07 e4 07")), Answer(113, H("00 00")),
         Answer(112, H("02 00 00 00 01 08 07 e4 07 7f"), 0x81)},
        {"diversion",
         Req(129,
             Cat({H("02 05 00 01"), Txt("5550101", 21), Txt("5550123", 21), Zeros(21), H("00")})),
         {},
         Answer(128,
                Cat({H("02 00"), kDiversion1, H("02 05 00 01"), Txt("5550101", 21),
                     Txt("5550123", 21), H("00"), Zeros(21)}),
                0x81)},
        {"list flags", Req(84, H("00 00 01")), {}, Answer(39, H("03 00 01"), 0x81)},
        {"list remove", Req(82, H("01 00")), Answer(82, H("01 00")),
         Answer(64, H("01 00 01"), 0x81)},
        {"list clear", Req(38), {}, Answer(36, H("00 00 00"), 0x81)},
        {"mail account",
         Req(118, H("02 00 01 00")),
         {},
         Answer(114, Cat({H("02 00 00"), S8("Private"), S8("mail.example.org"), S8("anna"),
                          S8("anna@example.org"), H("e3 03 01 00 01 00 2c 01 00 00 01 02 01"),
                          S8("Work"), S8("imap.example.com"), S8("ben"), S8("ben@example.com"),
                          H("e1 03 00 00 58 02 00 00 01 00")}))},
    };
    for (const Change &ch : changes) {
        SCOPED_TRACE(ch.what);
        a.Send(ch.request);
        if (!ch.answer.empty()) {
            EXPECT_EQ(a.Frame(), ch.answer);
        }
        // The asker gets the notice too, after its own answer if there is one; b, in another
        // application, gets only the notice.
        EXPECT_EQ(a.Frame(), ch.notice);
        EXPECT_EQ(b.Frame(), ch.notice);
    }
    // A mail request that changes nothing is answered to the asker alone.
    a.Send(Req(118, H("02 00 01 00")));
    // User 2 is already off that account, so the list goes to a as a plain answer. The next frame
    // b reads is its own user list, which shows that it was not sent a second mail list.
    EXPECT_EQ(Message(a.Frame()), "MailAccounts");
    b.Send(Req(9));
    EXPECT_EQ(Message(b.Frame()), "UserList");
}

TEST_F(SimTest, BadRequestsAreLoggedAndChangeNothing) {
    // Most rows break a single rule. 0x15 claims 21 bytes in a field of 20, a name claims five
    // bytes where two follow, and alarm index 3 is one past the last slot, in a payload of the
    // correct 76 bytes so that only the index is wrong.
    const std::pair<const char *, Bytes> bad[] = {
        {"unknown type", H("04 00 07 00")},
        {"register too short", Req(0, H("01 00 05"))},
        {"register too long", Req(0, H("01 00 05 01 00"))},
        {"name past the end", Req(8, H("05 41 42"))},
        {"own number above 20", Req(16, Cat({H("15"), Zeros(20), H("00 00 03 31 32 33 05 00")}))},
        {"unknown number source", Req(16, Cat({Zeros(21), H("00 07 00 00 05 00")}))},
        {"answer class on a request", H("04 00 09 80")},
        {"alarm index 3", Req(120, Cat({H("03 00 00 00 00"), Zeros(71)}))},
        {"entry without index", Req(37)},
        {"mail change byte 2", Req(118, H("02 00 01 02"))},
    };
    Client a(sim.socketPath());
    for (const auto &[what, frame] : bad) {
        SCOPED_TRACE(what);
        a.Send(frame);
        // A bad request gets no answer, so a good one is sent behind it. Its answer being the next
        // frame shows that the bad one was skipped by its length and the stream is still in step.
        a.Send(Req(12, H("01 00")));
        EXPECT_EQ(a.Frame(), Answer(12, Cat({H("01 00 00 00"), S8("Anna")})));
    }
    const std::string log = sim.LogText();
    std::size_t count = 0;
    for (std::size_t at = log.find("bad request"); at != std::string::npos;
         at = log.find("bad request", at + 1))
        ++count;
    // One log line per row, no more and no fewer. The summary that the simulator writes when it
    // holds lines back also contains "bad request" and would be counted, so the table has to stay
    // small enough not to set it off.
    EXPECT_EQ(count, std::size(bad));
    EXPECT_NE(Control(sim.controlPath(), "state").find(" calls=0"), std::string::npos);

    // A length below the header breaks the framing: that client is dropped,
    // the others are still served.
    Client b(sim.socketPath());
    // The length counts its own four-byte header, so 2 is impossible and there is no telling where
    // the next frame would start. Unlike the rows above, this cannot be skipped.
    a.Send(H("02 00 ff ff"));
    EXPECT_TRUE(a.ClosedByPeer());
    b.Send(Req(9));
    EXPECT_EQ(Message(b.Frame()), "UserList");
}

// Seeded random requests (well framed, any type and payload): whatever they
// do to the state, the simulator keeps answering.
TEST_F(SimTest, RandomRequestsNeverStopIt) {
    Client a(sim.socketPath());
    a.Register(1);
    // A fixed seed gives the same requests on each run, so a failing batch number can be
    // reproduced.
    std::mt19937 rnd(11);
    const Bytes sentinel = Answer(21, H("ee"));
    for (int batch = 0; batch < 30; ++batch) {
        for (int i = 0; i < 100; ++i) {
            Bytes payload(rnd() % 90);
            for (uint8_t &b : payload) b = static_cast<uint8_t>(rnd());
            // Types run from 0 to 133 and payloads from 0 to 89 bytes, so both valid and refused
            // requests occur, and calls, lists and users change along the way.
            a.Send(Req(static_cast<uint8_t>(rnd() % 134), payload));
        }
        a.Send(Req(21, H("ee")));
        Bytes f;
        // Answers and notices of the batch are thrown away until the echo of ee arrives. An empty
        // frame means that nothing came in time; it ends the loop, and the assertion then fails
        // with the log.
        do {
            f = a.Frame();
        } while (!f.empty() && f != sentinel);
        ASSERT_EQ(f, sentinel) << "batch " << batch << "\n" << sim.LogText().substr(0, 4000);
    }
}

TEST_F(SimTest, InjectionWritesRawBytes) {
    Client a(sim.socketPath()), b(sim.socketPath());  // conn 1 and conn 2
    a.Register(1);
    b.Register(2, 3, 7);
    const std::string ctl = sim.controlPath();

    EXPECT_EQ(Control(ctl, "inject conn:1 05 00 15 80 07"), "ok 1");
    EXPECT_EQ(a.Frame(), H("05 00 15 80 07"));
    EXPECT_EQ(Control(ctl, "inject app:2 0500158008"), "ok 1");
    EXPECT_EQ(b.Frame(), H("05 00 15 80 08"));
    // No connection belongs to application 9. That is not an error: the answer counts the
    // connections written to, here 0.
    EXPECT_EQ(Control(ctl, "inject app:9 04008380"), "ok 0");
    EXPECT_EQ(Control(ctl, "inject all 04 00 83 80"), "ok 2");
    EXPECT_EQ(a.Frame(), H("04 00 83 80"));
    EXPECT_EQ(b.Frame(), H("04 00 83 80"));
    // Not a frame at all: still written unchanged.
    EXPECT_EQ(Control(ctl, "inject conn:2 ab"), "ok 1");
    // A single byte is no frame, so it is read raw. Taking out exactly that byte leaves nothing
    // stray in front of whatever b receives next.
    EXPECT_EQ(b.Raw(1), H("ab"));
    const std::string log = sim.LogText();
    EXPECT_NE(log.find("injected 1 byte into 1 connection\n"), std::string::npos) << log;
    EXPECT_NE(log.find("injected 4 bytes into 2 connections\n"), std::string::npos) << log;
    // Only what was injected arrived.
    a.Send(Req(9));
    EXPECT_EQ(Message(a.Frame()), "UserList");

    for (const char *line : {"inject conn:9 00", "inject all 0g", "inject all", "inject nowhere 00",
                             "inject app:300 00", "state now", "frobnicate"}) {
        SCOPED_TRACE(line);
        // rfind with position 0 can match only at the start, so this asks whether the answer
        // begins with "error ".
        EXPECT_EQ(Control(ctl, line).rfind("error ", 0), 0u);
    }
    const std::string state = Control(ctl, "state");
    EXPECT_EQ(state.rfind("ok users=3 ", 0), 0u) << state;
    EXPECT_NE(state.find(" connections=2"), std::string::npos) << state;
    EXPECT_EQ(Control(ctl, "conns"), "ok 1:app=1,user=1,calls=0 2:app=2,user=3,calls=0");
    // Injection is for the simulator's owner alone.
    EXPECT_EQ(fs::status(ctl).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

// A client that stops reading is dropped once its queue passes the bound;
// the others go on.
TEST_F(SimTest, SlowReaderIsDroppedAtTheQueueBound) {
    // Must connect before other, since the injections below go to conn:1.
    Client slow(sim.socketPath()), other(sim.socketPath());
    Bytes big(65535, 0x5a);
    // The first two bytes are the length, ffff = 65535, so each injection is one complete frame of
    // the largest size. As hex it is 131070 digits, well under the 524288-byte limit of a control
    // line.
    big[0] = 0xff;
    big[1] = 0xff;
    const std::string line = "inject conn:1 " + Hex(big);
    std::string answer;
    // Each round answers "ok 1" while the slow client is connected and "ok 0" once it has been
    // dropped. A hundred rounds are about 6.5 MB, so the loop ends even if the bound does not
    // work, and the next check then fails.
    for (int i = 0; i < 100 && answer != "ok 0"; ++i) answer = Control(sim.controlPath(), line);
    EXPECT_EQ(answer, "ok 0");
    EXPECT_TRUE(slow.ClosedByPeer());
    EXPECT_NE(sim.LogText().find("send queue full"), std::string::npos);
    other.Send(Req(9));
    EXPECT_EQ(Message(other.Frame()), "UserList");
}

TEST(SimLifecycle, StopsCleanlyAndRemovesItsSockets) {
    for (const char *how : {"SIGTERM", "SIGINT", "quit"}) {
        SCOPED_TRACE(how);
        TempDir dir;
        SimProcess sim(dir.path);
        Client a(sim.socketPath());
        a.Register(1);
        int status;
        if (std::string(how) == "quit") {
            EXPECT_EQ(Control(sim.controlPath(), "quit"), "ok");
            status = sim.Wait();
        } else {
            status = sim.Stop(std::string(how) == "SIGTERM" ? SIGTERM : SIGINT);
        }
        EXPECT_EQ(status, 0);
        // symlink_status looks at the name itself, so even a dangling link left at the path would
        // count as still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sim.socketPath())));
        EXPECT_FALSE(fs::exists(fs::symlink_status(sim.controlPath())));
        EXPECT_TRUE(a.ClosedByPeer());
    }
}

TEST(SimLifecycle, RefusesToReplaceAPathThatIsNotASocket) {
    for (const char *name : {"telmux", "telmux.ctl"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::create_directories(dir.path + "/var/tmp");
        const std::string victim = dir.path + "/var/tmp/" + name;
        std::ofstream(victim) << "keep";
        SimProcess sim(dir.path, {}, false);
        EXPECT_EQ(sim.Wait(), 1);
        EXPECT_NE(sim.LogText().find("is not a socket"), std::string::npos) << sim.LogText();
        std::ifstream in(victim);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "keep");
        // Nothing of the simulator is left behind.
        if (std::string(name) != "telmux") {
            // Checked only when the control path was the blocked one: the application socket must
            // not remain from a start that failed. In the other case this path is the test's own
            // file, which has to stay.
            EXPECT_FALSE(fs::exists(fs::symlink_status(sim.socketPath())));
        }
    }
}

TEST(SimLifecycle, ReplacesAStaleSocketButNotALiveOne) {
    TempDir dir;
    fs::create_directories(dir.path + "/var/tmp");
    {
        // A socket file that nobody listens on, as a crashed daemon leaves it.
        const std::string path = dir.path + "/var/tmp/telmux";
        // Zeroing the address and copying one byte less than the field holds keeps the path
        // terminated.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind creates the socket file, and closing the descriptor does not remove it. Without a
        // listener a connection attempt fails, which is how a leftover differs from a live
        // simulator's socket.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    SimProcess sim(dir.path);
    Client a(sim.socketPath());
    a.Register(1);

    // Same directory, hence the same paths, but now someone answers on them. The second start has
    // to give up with status 1, and the first must still serve its client afterwards.
    SimProcess second(dir.path, {}, false);
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.LogText().find("in use"), std::string::npos) << second.LogText();
    a.Send(Req(9));
    EXPECT_EQ(Message(a.Frame()), "UserList");
}

}  // namespace
}  // namespace simtest
