// ctel::Session over a real socket: what completes a request, how, and
// that a late answer never completes a later one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session_rig.h"
#include "support/slot_frames.h"

namespace libctel::test {
namespace {

using namespace std::chrono_literals;
using ctel::Session;
namespace answer = ctel::answer;

std::string Str(const char *s) { return s == nullptr ? "null" : s; }

// The peer's frame of a type, from the frames of every slot.
std::string FrameOfType(int type) {
    for (const SlotFrame &f : SlotFrames())
        if (Hex(f.frame).at(2) == type) return f.frame;
    return "";
}

struct FamilyCase {
    const char *name;
    std::function<void(Session &, Completions &)> start;
    std::string request;              // what the peer reads, hex; "" for nothing
    std::vector<std::string> answer;  // what it writes back
    std::string line;                 // the completion's line
};

// One request of each family and each way it can end on the wire. The
// completion must not run inside the call; after the answer it runs once.
const std::vector<FamilyCase> &FamilyCases() {
    static const std::vector<FamilyCase> cases = {
        {"UserAnswered",
         [](Session &s, Completions &d) {
             s.UserGetNameReq(3, d.Track<answer::UserGetNameReq>("name", [](auto &r) {
                 auto &[id, code, name] = r;
                 return std::to_string(id) + " " + std::to_string(code) + " " + Str(name.get());
             }));
         },
         "06 00 0c 00 03 00",
         {FrameHex(12, "03 00 00 00 03 5a 6f 65")},
         "name answered: 3 0 Zoe"},
        {"UserRefused",
         [](Session &s, Completions &d) {
             s.UserGetNameReq(9, d.Track<answer::UserGetNameReq>("name"));
         },
         "06 00 0c 00 09 00",
         {FrameHex(12, "09 00 01 00 00")},
         "name refused 1"},
        {"DialRefused",
         [](Session &s, Completions &d) {
             s.DialReq(nullptr, 0, 7, "123", 0, d.Track<answer::DialReq>("dial"));
         },
         "21 00 10 00 " + TextHex("", 21) + "00 00 03 31 32 33 07 00",
         {FrameHex(16, "01 07 02 00 00")},
         "dial refused 2"},
        {"CallControlAnswered",
         [](Session &s, Completions &d) {
             s.HoldReq(d.Track<answer::HoldReq>(
                 "hold", [](auto &r) { return std::to_string(std::get<0>(r)); }));
         },
         "04 00 20 00",
         {FrameHex(21, "04")},
         "hold answered: 4"},
        {"CallControlRefused",
         [](Session &s, Completions &d) {
             s.RetrieveReq(d.Track<answer::RetrieveReq>("retrieve"));
         },
         "04 00 21 00",
         {FrameHex(21, "ff")},
         "retrieve refused 255"},
        {"ListEntryAnswered",
         [](Session &s, Completions &d) {
             s.List_EntryReq(1, 5, d.Track<answer::List_EntryReq>("entry", [](auto &r) {
                 auto &[list, entry, t1, t2, t3, time, byte, value] = r;
                 return std::to_string(list) + " " + std::to_string(entry) + " " + Str(t1.get()) +
                        " " + std::to_string(time->year);
             }));
         },
         "06 00 28 00 05 00",
         {FrameHex(40, "05 00 02 61 62 01 00 63 00 1f 0c e8 07 17 3b 02 01 05")},
         "entry answered: 1 5 ab 2024"},
        {"ListClearSent",
         [](Session &s, Completions &d) {
             s.List_ClearReq(2, d.Track<answer::List_ClearReq>("clear"));
         },
         "04 00 42 00",
         {},
         "clear sent"},
        {"SettingsLentRecordsKept",
         [](Session &s, Completions &d) {
             s.AlarmClock_ReadReq(d.Track<answer::AlarmClock_ReadReq>("alarms", [](auto &r) {
                 std::string out;
                 for (const ctel_AlarmClock *a : std::get<0>(r).records())
                     out += std::to_string(a->index) + Str(a->text) + "/" + Str(a->name) + " ";
                 return out;
             }));
         },
         "04 00 77 00",
         {FrameOfType(119)},
         "alarms answered: 0wake/Fr\xfch 1wake/Fr\xfch 2wake/Fr\xfch "},
        {"SettingsOwnedRecords",
         [](Session &s, Completions &d) {
             s.Mail_AccountsReq(d.Track<answer::Mail_AccountsReq>("mail", [](auto &r) {
                 return std::to_string(std::get<0>(r).size()) + " " +
                        Str(std::get<0>(r).at(0)->text3);
             }));
         },
         "04 00 73 00",
         {FrameOfType(114)},
         "mail answered: 1 bc"},
        {"MachineSeveralFrames",
         [](Session &s, Completions &d) {
             s.TAM_SendReq(0, 1, d.Track<answer::TAM_SendReq>("tam", [](auto &r) {
                 std::string out;
                 for (const auto &p : r.parts) out += std::to_string(p.index());
                 return out + " " + Str(std::get<0>(*r.last).get());
             }));
         },
         "0b 00 65 00 05 00 2a 50 4d 31 23",
         {FrameHex(105, "03 00 61 62 63"), FrameHex(100, "02 aa bb"), FrameHex(100, "00"),
          FrameHex(96, "02 00 03 58 59 5a 02 68 69 07 08")},
         "tam answered: 022 XYZ"},
        {"MachineDialRefusedByItsFirstFrame",
         [](Session &s, Completions &d) {
             s.TAM_DialReq(3, d.Track<answer::TAM_DialReq>("tamdial", [](auto &r) {
                 return std::to_string(r.parts.size()) + (r.last ? " last" : " no last");
             }));
         },
         "2d 00 10 00 " + TextHex("", 21) + "00 00 0f " + TextHex("**603ZEBTAMMINI") + "00 00",
         {FrameHex(16, "ff 00 02 00 00")},
         "tamdial refused 2: 1 no last"},
        {"NotSent",
         [](Session &s, Completions &d) {
             s.DialReq(nullptr, 0, 0, nullptr, 0, d.Track<answer::DialReq>("dial"));
         },
         "",
         {},
         "dial failed " + std::to_string(CTEL_ERR_INVALID)},
    };
    return cases;
}

void PrintTo(const FamilyCase &c, std::ostream *os) { *os << c.name; }

class SessionFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(SessionFamilies, EachWayARequestEnds) {
    const FamilyCase &c = GetParam();
    SessionRig rig;
    ASSERT_TRUE(rig.Open());
    c.start(*rig.session, rig.done);
    EXPECT_TRUE(rig.done.lines.empty()) << "a completion ran inside the request call";
    if (!c.request.empty()) {
        EXPECT_EQ(rig.Next(), c.request);
    }
    for (const std::string &a : c.answer) ASSERT_TRUE(rig.Write(a));
    ASSERT_TRUE(rig.RunUntilDone(1));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{c.line});
    EXPECT_EQ(rig.session->pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionFamilies, ::testing::ValuesIn(FamilyCases()),
                         [](const auto &p) { return std::string(p.param.name); });

// A dropped answer: the request times out; a second one of the same kind
// stays in the session for the grace period (twice the timeout), while a
// request of another kind goes out at once; then the second gets its own
// answer.
TEST(Session, SecondRequestWaitsForTheGracePeriodOfADroppedAnswer) {
    std::vector<std::string> seen;
    ctel::Handlers h;
    h.OnUserList = [&](uint16_t count, ctel::UniqueUserArray) {
        seen.push_back("list " + std::to_string(count));
    };
    SessionRig rig({}, h);
    ASSERT_TRUE(rig.Open());
    auto count = [](auto &r) { return std::to_string(std::get<0>(r)); };
    rig.session->UserListReq(rig.done.Track<answer::UserListReq>("first", count),
                             {.timeout = 100ms});
    EXPECT_EQ(rig.Next(), "04 00 09 00");
    rig.Advance(99);
    EXPECT_TRUE(rig.done.lines.empty());
    rig.Advance(1);
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"first timedOut"});

    rig.session->UserListReq(rig.done.Track<answer::UserListReq>("second", count),
                             {.timeout = 100ms});
    rig.session->List_InfoReq(1, rig.done.Track<answer::List_InfoReq>("info"));
    EXPECT_EQ(rig.Next(), "04 00 27 00") << "the other kind overtakes the waiting request";
    rig.Advance(199);
    rig.session->List_InfoReq(2, rig.done.Track<answer::List_InfoReq>("info"));
    EXPECT_EQ(rig.Next(), "04 00 40 00") << "sent within the grace period";
    rig.Advance(1);
    EXPECT_EQ(rig.Next(), "04 00 09 00");
    ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));
    ASSERT_TRUE(rig.RunUntilDone(1));
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"second answered: 0"});
    EXPECT_TRUE(seen.empty());
}

// A delayed answer after the timeout is the first request's: dropped, not
// the second's, not the handler's; the second goes out once it came.
TEST(Session, LateAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
    std::vector<std::string> seen;
    ctel::Handlers h;
    h.OnUserGetName = [&](uint16_t id, uint16_t, ctel::UniqueString name) {
        seen.push_back(std::to_string(id) + " " + Str(name.get()));
    };
    SessionRig rig({}, h);
    ASSERT_TRUE(rig.Open());
    auto name = [](auto &r) { return Str(std::get<2>(r).get()); };
    rig.session->UserGetNameReq(2, rig.done.Track<answer::UserGetNameReq>("first", name),
                                {.timeout = 100ms});
    EXPECT_EQ(rig.Next(), "06 00 0c 00 02 00");
    rig.Advance(100);
    rig.session->UserGetNameReq(2, rig.done.Track<answer::UserGetNameReq>("second", name),
                                {.timeout = 100ms});
    ASSERT_TRUE(rig.Write(FrameHex(12, "02 00 00 00 03 4f 6c 64")));  // "Old", late
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.Next(), "06 00 0c 00 02 00") << "the place is free once the late answer came";
    ASSERT_TRUE(rig.Write(FrameHex(12, "02 00 00 00 03 4e 65 77")));  // "New"
    ASSERT_TRUE(rig.RunUntilDone(2));
    EXPECT_EQ(rig.done.Take(),
              (std::vector<std::string>{"first timedOut", "second answered: New"}));
    EXPECT_TRUE(seen.empty());

    // After the grace period a stray answer is the handler's, as any notice.
    rig.session->UserGetNameReq(2, rig.done.Track<answer::UserGetNameReq>("third", name),
                                {.timeout = 100ms});
    EXPECT_EQ(rig.Next(), "06 00 0c 00 02 00");
    rig.Advance(100);
    rig.Advance(200);
    ASSERT_TRUE(rig.Write(FrameHex(12, "02 00 00 00 05 53 74 72 61 79")));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"third timedOut"});
    EXPECT_EQ(seen, std::vector<std::string>{"2 Stray"});
}

// Cancelling: the completion runs later, once; the answer that follows is
// dropped; cancelling again, or after the answer came, changes nothing; a
// request cancelled while it waited is never sent.
TEST(Session, CancelBeforeAndAfterTheAnswer) {
    std::vector<std::string> seen;
    ctel::Handlers h;
    h.OnSnoop = [&](uint16_t v) { seen.push_back("snoop " + std::to_string(v)); };
    SessionRig rig({}, h);
    ASSERT_TRUE(rig.Open());
    auto value = [](auto &r) { return std::to_string(std::get<0>(r)); };
    const ctel::Request first =
        rig.session->SnoopReq("a", "b", 1, rig.done.Track<answer::SnoopReq>("first", value));
    EXPECT_NE(rig.Next(), "");
    const ctel::Request waiting =
        rig.session->SnoopReq("c", "d", 2, rig.done.Track<answer::SnoopReq>("waiting", value));
    EXPECT_TRUE(rig.session->Cancel(first));
    EXPECT_TRUE(rig.done.lines.empty()) << "a completion ran inside Cancel";
    EXPECT_FALSE(rig.session->Cancel(first));
    EXPECT_TRUE(rig.session->Cancel(waiting));
    const ctel::Request third =
        rig.session->SnoopReq("e", "f", 3, rig.done.Track<answer::SnoopReq>("third", value));
    rig.session->Process();
    EXPECT_EQ(rig.done.Take(), (std::vector<std::string>{"first cancelled", "waiting cancelled"}));

    ASSERT_TRUE(rig.Write(FrameHex(23, "01 00")));  // the cancelled one's answer
    ASSERT_TRUE(rig.Sync());
    EXPECT_TRUE(seen.empty());
    const std::vector<uint8_t> sent = rig.peer.ReadFrame();
    ASSERT_EQ(sent.size(), 49u);
    EXPECT_EQ(sent[44], 3) << "the waiting one, cancelled, was never sent";

    ASSERT_TRUE(rig.Write(FrameHex(23, "03 00")));
    ASSERT_TRUE(rig.Sync());
    EXPECT_FALSE(rig.session->Cancel(third)) << "its answer came before its completion ran";
    rig.session->Process();
    EXPECT_EQ(rig.done.Take(), std::vector<std::string>{"third answered: 3"});
    EXPECT_FALSE(rig.session->Cancel(third));
    EXPECT_EQ(rig.done.runs["first"] + rig.done.runs["waiting"] + rig.done.runs["third"], 3);
}

// Notices and answers for other keys reach the handlers and leave the
// request waiting for its own answer; so do frames of slots no request
// waits for, and answers to plain requests made through client().
TEST(Session, NoticesAndOtherKeysReachTheHandlers) {
    std::vector<std::string> seen;
    ctel::Handlers h;
    h.OnUserRemove = [&](int id, uint16_t code) {
        seen.push_back("remove " + std::to_string(id) + " " + std::to_string(code));
    };
    h.OnUserList = [&](uint16_t n, ctel::UniqueUserArray) {
        seen.push_back("list " + std::to_string(n));
    };
    h.OnListInfo = [&](int notice, int list, uint16_t n, uint8_t) {
        seen.push_back("info " + std::to_string(notice) + " " + std::to_string(list) + " " +
                       std::to_string(n));
    };
    SessionRig rig({}, h);
    ASSERT_TRUE(rig.Open());
    rig.session->UserRemoveReq(3, rig.done.Track<answer::UserRemoveReq>("remove"));
    rig.session->List_InfoReq(0, rig.done.Track<answer::List_InfoReq>("info", [](auto &r) {
        return std::to_string(std::get<2>(r));
    }));
    EXPECT_EQ(rig.Next(), "06 00 0a 00 03 00");
    EXPECT_EQ(rig.Next(), "04 00 24 00");
    ASSERT_TRUE(rig.Write(FrameHex(10, "00 00 07 00 05", 0x81)));  // a notice of the application
    ASSERT_TRUE(rig.Write(FrameHex(10, "04 00 00 00 05")));        // another user's
    ASSERT_TRUE(rig.Write(FrameHex(36, "09 00 01", 0x81)));        // list 0 changed
    ASSERT_TRUE(rig.Write(FrameHex(39, "02 00 00")));              // list 1
    ASSERT_TRUE(rig.Sync());
    EXPECT_TRUE(rig.done.lines.empty());
    ASSERT_EQ(rig.session->client().UserListReq(), 0);  // a plain request: nobody waits
    EXPECT_EQ(rig.Next(), "04 00 09 00");
    ASSERT_TRUE(rig.Write(FrameHex(9, "00 00")));
    ASSERT_TRUE(rig.Write(FrameHex(10, "03 00 00 00 05")));
    ASSERT_TRUE(rig.Write(FrameHex(36, "04 00 01")));
    ASSERT_TRUE(rig.RunUntilDone(2));
    EXPECT_EQ(rig.done.Take(), (std::vector<std::string>{"remove answered", "info answered: 4"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"remove -1 7", "remove 4 0", "info -1 0 9",
                                              "info 0 1 2", "list 0"}));
}

// Options::onAnswerFrame tells, as each frame comes, which frames a request
// keeps (its parts and its last) among those the handlers get, so that a
// program can show every frame in the order it came; a notice, and a late
// answer that is dropped, are not among them.
TEST(Session, AnswerFramesAreToldInTheOrderTheyCame) {
    std::vector<std::string> order;
    ctel::Handlers h;
    h.OnCallProgress = [&](uint8_t p) { order.push_back("progress " + std::to_string(p)); };
    h.OnUserRemove = [&](int id, uint16_t) { order.push_back("remove " + std::to_string(id)); };
    SessionRig rig(
        [&](Session::Options &o) {
            o.onAnswerFrame = [&](ctel::Request r, std::size_t slot) {
                order.push_back("request " + std::to_string(r.id) + " slot " +
                                std::to_string(slot));
            };
        },
        h);
    ASSERT_TRUE(rig.Open());
    const ctel::Request tam =
        rig.session->TAM_SendReq(0, 1, rig.done.Track<answer::TAM_SendReq>("tam"));
    rig.session->UserRemoveReq(3, rig.done.Track<answer::UserRemoveReq>("remove"),
                               {.timeout = 100ms});
    EXPECT_NE(rig.Next(), "");
    EXPECT_NE(rig.Next(), "");
    rig.Advance(100);
    ASSERT_TRUE(rig.Write(FrameHex(105, "03 00 61 62 63")));                   // a part
    ASSERT_TRUE(rig.Write(FrameHex(21, "03")));                                // unasked
    ASSERT_TRUE(rig.Write(FrameHex(10, "00 00 07 00 05", 0x81)));              // a notice
    ASSERT_TRUE(rig.Write(FrameHex(10, "03 00 00 00 05")));                    // late: dropped
    ASSERT_TRUE(rig.Write(FrameHex(96, "02 00 03 58 59 5a 02 68 69 07 08")));  // the last
    ASSERT_TRUE(rig.RunUntilDone(2));
    const std::string kept = "request " + std::to_string(tam.id) + " slot ";
    EXPECT_EQ(order,
              (std::vector<std::string>{kept + std::to_string(ctel::slot::OnText), "progress 3",
                                        "remove -1", kept + std::to_string(ctel::slot::OnMenu)}));
    EXPECT_EQ(rig.done.Take(), (std::vector<std::string>{"remove timedOut", "tam answered"}));
}

// A request that waits for its place goes out later with the arguments it
// was given, whatever became of the caller's strings meanwhile.
TEST(Session, AWaitingRequestKeepsCopiesOfItsArguments) {
    SessionRig rig;
    ASSERT_TRUE(rig.Open());
    rig.session->DialReq(nullptr, 0, 7, "111", 0, rig.done.Track<answer::DialReq>("first"));
    {
        std::string number = "5550123";
        rig.session->DialReq(nullptr, 0, 7, number.c_str(), 0,
                             rig.done.Track<answer::DialReq>("second"));
        number.assign("9999999");
    }
    EXPECT_EQ(rig.Next(), "21 00 10 00 " + TextHex("", 21) + "00 00 03 31 31 31 07 00");
    ASSERT_TRUE(rig.Write(FrameHex(16, "01 07 00 00 00")));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.Next(),
              "25 00 10 00 " + TextHex("", 21) + "00 00 07 " + TextHex("5550123") + "07 00");
}

// Requests of one kind with other keys are other places: they go out
// together and each answer finds its own request, in any order.
TEST(Session, KeysMakePlacesOfTheirOwn) {
    SessionRig rig;
    ASSERT_TRUE(rig.Open());
    auto entry = [](auto &r) { return std::to_string(std::get<1>(r)); };
    rig.session->List_EntryReq(2, 1, rig.done.Track<answer::List_EntryReq>("one", entry));
    rig.session->List_EntryReq(2, 2, rig.done.Track<answer::List_EntryReq>("two", entry));
    rig.session->List_EntryReq(2, 1, rig.done.Track<answer::List_EntryReq>("one again", entry));
    EXPECT_EQ(rig.Next(), "06 00 41 00 01 00");
    EXPECT_EQ(rig.Next(), "06 00 41 00 02 00");
    const std::string tail = "00 00 00 00 00 00 00 00 00 00 00 00 00";
    ASSERT_TRUE(rig.Write(FrameHex(65, "02 00 " + tail)));
    ASSERT_TRUE(rig.Write(FrameHex(65, "01 00 " + tail)));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.Next(), "06 00 41 00 01 00");
    ASSERT_TRUE(rig.Write(FrameHex(65, "01 00 " + tail)));
    ASSERT_TRUE(rig.RunUntilDone(3));
    EXPECT_EQ(rig.done.Take(), (std::vector<std::string>{"two answered: 2", "one answered: 1",
                                                         "one again answered: 1"}));
}

}  // namespace
}  // namespace libctel::test
