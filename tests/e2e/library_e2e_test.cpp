// The library against the simulator over the real socket, through ctel.hpp:
// one scenario per family, several applications on one loop, and the
// daemon going away under connected clients.
#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

using ctel::UniqueString;

// Plays whole request and answer exchanges and compares them as text. Handlers turn what they
// receive into lines in the log of their App, the shared loop runs until an expected line appears,
// and the test then compares lines by position or the log as a whole. After Up, entry 0 is the
// registration, so a scenario's own lines start at 1; tests that connect directly start at 0.
// Handlers must be set before connecting, since that is when they are installed. The root is
// declared before the simulator, so the process ends before its directory is removed.
class Library : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << "telmuxd-sim did not start"; }

    // Connects app (its handlers set) and registers it.
    void Up(App &app, uint32_t appId, uint16_t user, uint8_t endpoint) {
        app.h.OnRegister = [&app](uint16_t id, uint16_t code) {
            app.log.push_back("Register " + std::to_string(id) + " code=" + std::to_string(code));
        };
        ASSERT_GE(app.Connect(loop, appId), 0);
        ASSERT_GE(app.client.RegisterReq(user, endpoint), 0);
        ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("Register"); }));
        // Besides the success code this checks that registering logged nothing after its answer,
        // which the fixed log positions in the tests rely on.
        ASSERT_EQ(app.log.back(), "Register " + std::to_string(user) + " code=0");
    }

    Root root;
    Sim sim;
    Loop loop;
};

// Gives one call slot as id/short text/long text. An unused slot has id 255 and null texts and
// reads "255/(null)/(null)", which differs from "none" for a missing record.
std::string CallText(const ctel_CallInfo *c) {
    if (c == nullptr) return "none";
    return std::to_string(c->callId) + "/" + Str(c->shortText) + "/" + Str(c->longText);
}

TEST_F(Library, UserNoticesReachTheApplicationsOfTheSameIdOnly) {
    App a, same, other;
    std::vector<UniqueString> kept;  // names kept past their handler
    for (App *app : {&a, &same, &other}) {
        // The pointer app is captured by value because the loop variable is gone when the handler
        // runs; kept is shared by all three applications and outlives the loop runs.
        app->h.OnUserCreate = [app, &kept](int id, uint16_t code, UniqueString name) {
            app->log.push_back("UserCreate " + std::to_string(id) +
                               " code=" + std::to_string(code) + " " + Str(name.get()));
            // Moving the name takes over its ownership, so it has to come after the log line that
            // still reads it.
            kept.push_back(std::move(name));
        };
        app->h.OnUserList = [app](uint16_t count, ctel::UniqueUserArray users) {
            std::string line = "UserList " + std::to_string(count);
            // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on
            // " " + std::string&& once inlined at -O2.
            for (const ctel_UserEntry &u : ctel::Entries(users, count)) {
                line += ' ';
                line += std::to_string(u.id);
                line += ':';
                line += Str(u.name);
            }
            app->log.push_back(line);
        };
    }
    Up(a, 1, 1, 1);
    Up(same, 1, 2, 2);
    Up(other, 2, 3, 3);

    ASSERT_GE(a.client.UserCreateReq("Zoe"), 0);
    // The answer and the notice travel on two connections, so either may come first; waiting for
    // both avoids depending on their order.
    ASSERT_TRUE(loop.RunUntil([&] { return a.Saw("UserCreate") && same.Saw("UserCreate"); }));
    // Leaves time for a notice that wrongly goes to the other application. Without this wait the
    // check that it saw nothing could pass just because it looked too early.
    loop.RunFor(200);
    EXPECT_EQ(a.log.back(), "UserCreate 4 code=0 Zoe");
    // The notice carries the new user's id as its code.
    EXPECT_EQ(same.log.back(), "UserCreate -1 code=4 Zoe");
    EXPECT_FALSE(other.Saw("UserCreate"));
    // Two names were kept, one from the answer and one from the notice. Which came first does not
    // matter, as both must read Zoe after their handlers have returned.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_STREQ(kept[1].get(), "Zoe");

    // The user array holds the entries of the asking application only.
    ASSERT_GE(a.client.UserListReq(), 0);
    ASSERT_GE(other.client.UserListReq(), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return a.Saw("UserList") && other.Saw("UserList"); }));
    // Users 1, 2 and 4 belong to application 1 and user 3 to application 2, so the new user shows
    // up in the first list and leaves the second unchanged.
    EXPECT_EQ(a.log.back(), "UserList 3 1:Anna 2:Ben 4:Zoe");
    EXPECT_EQ(other.log.back(), "UserList 1 3:Kitchen");
}

TEST_F(Library, DialShowsTheCallAndDisconnectNamesItById) {
    App app;
    app.h.OnDial = [&](uint8_t id, uint8_t endpoint, uint16_t code, uint8_t source) {
        app.log.push_back("Dial " + std::to_string(id) + " " + std::to_string(endpoint) +
                          " code=" + std::to_string(code) + " " + std::to_string(source));
    };
    app.h.OnCallInfo = [&](uint8_t, uint8_t, uint16_t, ctel::UniqueCallInfo c1,
                           ctel::UniqueCallInfo c2, UniqueString) {
        app.log.push_back("CallInfo " + CallText(c1.get()) + " " + CallText(c2.get()));
    };
    app.h.OnCallProgress = [&](uint8_t p) {
        app.log.push_back("CallProgress " + std::to_string(p));
    };
    Up(app, 1, 1, 7);

    ASSERT_GE(app.client.DialReq(nullptr, 0, 0, "5550123", 0), 0);
    // Progress 3 is logged after the dial answer and the call information, so positions 1 and 2
    // are filled once it is seen.
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("CallProgress 3"); }));
    // The endpoint of the registration went out with the dial.
    EXPECT_EQ(app.log[1], "Dial 1 7 code=0 0");
    EXPECT_EQ(app.log[2], "CallInfo 1/5550123/Doctor Berg 255/(null)/(null)");

    // The ids came from the call information: no second call, the first is 1.
    EXPECT_EQ(app.client.DisconnectReq(2), CTEL_ERR_NOTFOUND);
    // The unknown id was refused by the return value alone, without running the loop. The known id
    // is accepted here and its effect arrives later as events.
    ASSERT_GE(app.client.DisconnectReq(1), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("CallProgress 6"); }));
    // The line just before the final progress must show both slots empty, so the call information
    // is updated before progress 6 is reported.
    EXPECT_EQ(app.log[app.log.size() - 2], "CallInfo 255/(null)/(null) 255/(null)/(null)");
}

TEST_F(Library, CallListInformationAndEntries) {
    App app;
    app.h.OnListInfo = [&](int notice, int list, uint16_t count, uint8_t info) {
        app.log.push_back("ListInfo " + std::to_string(notice) + " " + std::to_string(list) + " " +
                          std::to_string(count) + " " + std::to_string(info));
    };
    std::vector<ctel::UniqueCallTime> times;
    app.h.OnListEntry = [&](int list, uint16_t index, UniqueString t1, UniqueString t2,
                            UniqueString t3, ctel::UniqueCallTime time, uint8_t byte,
                            uint32_t value) {
        // The fields are read through this reference while time still owns the record; ownership
        // passes to times only after the line is built.
        const ctel_CallTime &t = *time;
        app.log.push_back("ListEntry " + std::to_string(list) + " " + std::to_string(index) + " " +
                          Str(t1.get()) + " " + Str(t2.get()) + " " + Str(t3.get()) + " " +
                          std::to_string(t.day) + "." + std::to_string(t.month) + "." +
                          std::to_string(t.year) + " " + std::to_string(t.hour) + ":" +
                          std::to_string(t.minute) + " span=" + std::to_string(t.span) +
                          " byte=" + std::to_string(byte) + " value=" + std::to_string(value));
        times.push_back(std::move(time));
    };
    ASSERT_GE(app.Connect(loop, 1), 0);

    ASSERT_GE(app.client.List_InfoReq(1), 0);
    ASSERT_GE(app.client.List_EntryReq(1, 0), 0);
    ASSERT_GE(app.client.List_EntryReq(2, 1), 0);
    // There is no registration line here, so three requests give exactly three lines, expected in
    // the order the requests were made.
    ASSERT_TRUE(loop.RunUntil([&] { return app.log.size() == 3; }));
    EXPECT_EQ(app.log[0], "ListInfo 0 1 3 2");
    EXPECT_EQ(app.log[1],
              "ListEntry 1 0 5550142 Carla 5550100 14.3.2024 11:15 span=0 byte=0 value=0");
    // List 2 carries the entry value as well.
    EXPECT_EQ(app.log[2],
              "ListEntry 2 1 5550199 Garage 5550101 11.3.2024 16:20 span=75 byte=1 value=2");
    ASSERT_EQ(times.size(), 2u);
    // Entry times[1] is from 11 March and times[0] from 14 March, so the earlier one must compare
    // as less. Both records are used after their handlers returned, which also tests that they
    // were really handed over.
    EXPECT_LT(ctel_CallTimeCmp(times[1].get(), times[0].get(), 0x1f), 0);
}

TEST_F(Library, AlarmClockWrittenIsReadBackAndNoticedByEveryone) {
    App app, watcher;
    for (App *x : {&app, &watcher}) {
        x->h.OnAlarmClock = [x](std::span<const ctel_AlarmClock *const> alarms) {
            std::string line = "AlarmClock";
            for (const ctel_AlarmClock *al : alarms)
                line += " [" + std::to_string(al->index) + " " + std::to_string(al->setting1) +
                        "," + std::to_string(al->setting2) + "," + std::to_string(al->setting3) +
                        "," + std::to_string(al->setting4) + " " + Str(al->text) + " " +
                        Str(al->name) + "]";
            x->log.push_back(line);
        };
    }
    ASSERT_GE(app.Connect(loop, 1), 0);
    // The watcher has another application id on purpose: an alarm change has to reach it too,
    // unlike a user notice, which stays within one id.
    ASSERT_GE(watcher.Connect(loop, 2), 0);
    ASSERT_GE(app.client.AlarmClock_ReadReq(), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("AlarmClock"); }));
    // The third alarm has empty texts. The separators around them are still written, which leaves
    // two spaces before its closing bracket.
    EXPECT_EQ(app.log.back(),
              "AlarmClock [0 1,6,30,31 Wake up Anna] [1 0,8,0,96 Weekend Ben] [2 0,0,0,0  ]");

    char text[] = "Fr\xFCh";  // Latin-1 on the wire, as it is
    char name[] = "A name that is longer than fifty characters, cut at fifty";
    // The record holds pointers to the two arrays, so they must stay alive during the write. The
    // name has 57 characters and comes back with 50, ending in "cut a".
    const ctel_AlarmClock alarm{2, 1, 7, 15, 31, text, name};
    ASSERT_GE(app.client.AlarmClock_WriteReq(alarm), 0);
    // The writer already has one line from its first read, so its count must reach 2, while for
    // the watcher the first line is the notice.
    ASSERT_TRUE(
        loop.RunUntil([&] { return watcher.Saw("AlarmClock") && app.Count("AlarmClock") == 2; }));
    EXPECT_EQ(watcher.log.back(),
              "AlarmClock [0 1,6,30,31 Wake up Anna] [1 0,8,0,96 Weekend Ben] "
              "[2 1,7,15,31 Fr\xFCh A name that is longer than fifty characters, cut a]");
    EXPECT_EQ(app.log.back(), watcher.log.back());
    app.log.clear();
    // The log was cleared, so this line can come only from a new read. It shows that the alarm was
    // stored and not merely repeated in the notice.
    ASSERT_GE(app.client.AlarmClock_ReadReq(), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("AlarmClock"); }));
    EXPECT_EQ(app.log.back(), watcher.log.back());
}

TEST_F(Library, MailAccountsAndNewsFeedsKeptPastTheirHandlers) {
    App app;
    std::vector<ctel::UniqueMailAccount> accounts;
    std::vector<ctel::UniqueRSSConfig> feeds;
    app.h.OnMailAccounts = [&](std::vector<ctel::UniqueMailAccount> got) {
        app.log.push_back("MailAccounts " + std::to_string(got.size()));
        accounts = std::move(got);
    };
    app.h.OnRSSConfig = [&](std::vector<ctel::UniqueRSSConfig> got) {
        app.log.push_back("RSSConfig " + std::to_string(got.size()));
        // Takes the records out one at a time and appends them, whereas the mail handler replaces
        // its whole vector; both ways must leave the records valid after the handler.
        for (auto &f : got) feeds.push_back(std::move(f));
    };
    Up(app, 1, 2, 2);

    ASSERT_GE(app.client.RSS_ConfigReq(), 0);
    ASSERT_GE(app.client.Mail_AddAccountReq(0), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("MailAccounts") && app.Saw("RSSConfig"); }));
    ASSERT_EQ(accounts.size(), 2u);
    const ctel_MailAccount &m = *accounts[0];
    EXPECT_EQ(Str(m.text1) + " " + Str(m.text2) + " " + Str(m.text3) + " " + Str(m.text4),
              "Private mail.example.org anna anna@example.org");
    EXPECT_EQ(m.word, 995);
    EXPECT_EQ(m.number, 300u);
    // User 2 now uses account 0 as well: the values are user ids, as on the wire.
    ASSERT_EQ(m.valueCount, 2);
    // A count of 2 covers four bytes here, as each id takes two with the low byte first: 1,0 is
    // user 1 and 2,0 is user 2.
    EXPECT_EQ(std::vector<uint8_t>(m.values, m.values + 4), (std::vector<uint8_t>{1, 0, 2, 0}));
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_EQ(Str(feeds[0]->text1) + " " + Str(feeds[0]->text2),
              "News http://news.example.org/rss");
    EXPECT_EQ(feeds[1]->valueCount, 0);
    // A feed without values has a null pointer, so code that reads the array must go by the count
    // first.
    EXPECT_EQ(feeds[1]->values, nullptr);
}

TEST_F(Library, DiversionsAndNoRingTimes) {
    App app;
    app.h.OnDiversionList = [&](std::span<const ctel_Diversion *const> list) {
        std::string line = "DiversionList";
        for (const ctel_Diversion *d : list)
            line +=
                " [" + std::to_string(d->lead) + " " + Str(d->text1) + ">" + Str(d->text2) + "]";
        app.log.push_back(line);
    };
    app.h.OnNoRingtime = [&](uint16_t a, uint16_t b, uint8_t c, uint16_t d, uint16_t e, uint8_t f) {
        app.log.push_back("NoRingtime " + std::to_string(a) + " " + std::to_string(b) + " " +
                          std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(e) +
                          " " + std::to_string(f));
    };
    app.h.OnNoRingtimeWrite = [&](uint16_t v) {
        app.log.push_back("NoRingtimeWrite " + std::to_string(v));
    };
    Up(app, 1, 1, 1);

    ASSERT_GE(app.client.DiversionListReq(), 0);
    ASSERT_GE(app.client.DiversionSetReq(3, 5, 1, "5550111", "5550112", nullptr, 0), 0);
    // The first list answers the read and the second follows the change, so the new diversion is
    // seen without asking again.
    ASSERT_TRUE(loop.RunUntil([&] { return app.Count("DiversionList") == 2; }));
    EXPECT_EQ(app.log[1], "DiversionList [1 5550100>5550199] [2 5550101>5550142]");
    EXPECT_EQ(app.log[2],
              "DiversionList [1 5550100>5550199] [2 5550101>5550142] [3 5550111>5550112]");

    // 0xffff: the registered user.
    ASSERT_GE(app.client.NoRingtimeReadReq(0xffff), 0);
    ASSERT_GE(app.client.NoRingtimeWriteReq(0xffff, 0, 800, 1700), 0);
    // The space at the end of the prefix keeps "NoRingtimeWrite" lines out of the count. One line
    // answers the read, the other reports the new times after the write.
    ASSERT_TRUE(loop.RunUntil([&] { return app.Count("NoRingtime ") == 2; }));
    EXPECT_EQ(app.log[3], "NoRingtime 1 0 1 2200 700 127");
    EXPECT_EQ(app.log[4], "NoRingtimeWrite 0");
    // The placeholder 0xffff comes back as user 1. The written 0, 800 and 1700 replace 1, 2200 and
    // 700, while the last value keeps its 127.
    EXPECT_EQ(app.log[5], "NoRingtime 1 0 0 800 1700 127");
}

TEST_F(Library, AnsweringMachineDialledAndDriven) {
    App app;
    app.h.OnDial = [&](uint8_t, uint8_t, uint16_t code, uint8_t) {
        app.log.push_back("Dial code=" + std::to_string(code));
    };
    app.h.OnMenu = [&](UniqueString title, UniqueString text, uint8_t x, uint8_t y) {
        app.log.push_back("Menu " + Str(title.get()) + " x=" + std::to_string(x) +
                          " y=" + std::to_string(y) + (text ? "" : " no text"));
    };
    app.h.OnDatedText = [&](uint16_t id, uint8_t fresh, uint16_t, ctel::UniqueCallTime,
                            UniqueString caller) {
        app.log.push_back("DatedText " + std::to_string(id) + " " + std::to_string(fresh) + " " +
                          Str(caller.get()));
    };
    app.h.OnText = [&](const char *text) { app.log.push_back("Text " + Str(text)); };
    std::vector<ctel::UniqueData> voice;
    app.h.OnVoiceData = [&](ctel::UniqueData data) {
        app.log.push_back("VoiceData " + std::to_string(ctel::Bytes(data.get()).size()));
        // The closing "VoiceData 0" comes with null data. It is logged but not kept, so four lines
        // leave three blocks in voice.
        if (data) voice.push_back(std::move(data));
    };
    Up(app, 1, 1, 1);

    ASSERT_GE(app.client.TAM_DialReq(5), 0);
    // The menu ends the machine's reply here and in the steps below, so once it is logged the
    // lines before it are complete.
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("Menu"); }));
    EXPECT_EQ(app.log[1], "Dial code=0");
    // Menu 1 is the main menu, titled by the library whatever the frame says.
    EXPECT_EQ(app.log[2], "Menu Hauptmen\xFC x=2 y=3");

    app.log.clear();
    ASSERT_GE(app.client.TAM_SendReq(7, 0), 0);  // *MR#: the new messages
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("Menu"); }));
    EXPECT_EQ(app.log, (std::vector<std::string>{"DatedText 1 1 5550142", "DatedText 2 1 5550177",
                                                 "Menu Messages x=2 y=3"}));

    app.log.clear();
    ASSERT_GE(app.client.TAM_SendReq(0, 1), 0);  // *PM1#: play message 1
    ASSERT_TRUE(loop.RunUntil([&] { return app.Saw("Menu"); }));
    EXPECT_EQ(app.log, (std::vector<std::string>{"Text Message 1 from 5550142", "VoiceData 160",
                                                 "VoiceData 160", "VoiceData 160", "VoiceData 0",
                                                 "Menu Messages x=1 y=3"}));
    ASSERT_EQ(voice.size(), 3u);
    // Reads a block long after its handler returned, which works because voice has owned it since
    // the move.
    EXPECT_EQ(ctel::Bytes(voice[2].get()).size(), 160u);
}

TEST_F(Library, LocalListsCountAndWriteWithoutTheDaemon) {
    App app;
    app.h.OnListInfo = [&](int notice, int list, uint16_t count, uint8_t) {
        app.log.push_back("ListInfo " + std::to_string(notice) + " " + std::to_string(list) + " " +
                          std::to_string(count));
    };
    app.h.OnListWrite = [&](int list, uint16_t id) {
        app.log.push_back("ListWrite " + std::to_string(list) + " " + std::to_string(id));
    };
    ASSERT_GE(app.Connect(loop, 1), 0);
    // The test keeps ownership of the tree and lends it to the write through get(). The opaque
    // callback loads the name as one opaque text, the form in which it is read back below.
    ctel::UniqueXml tree(
        mxmlLoadString(nullptr, "<entry><name>Berg</name></entry>", MXML_OPAQUE_CALLBACK));
    ASSERT_TRUE(tree);
    // Answered during the calls: no frame goes to the daemon.
    ASSERT_GE(app.client.List_WriteReq(17, CTEL_NO_ENTRY, tree.get()), 0);
    ASSERT_EQ(app.client.List_InfoReq(17), 0);
    // The loop has not been run since connecting, so both handlers must have been called from
    // inside the requests. The first entry gets id 0, and the count is then 1.
    EXPECT_EQ(app.log, (std::vector<std::string>{"ListWrite 17 0", "ListInfo 0 17 1"}));
    ctel::UniqueXml back;
    ASSERT_EQ(ctel::BookEntry(255, 0, back), 0);
    ASSERT_TRUE(back);
    EXPECT_STREQ(mxmlGetOpaque(mxmlFindElement(back.get(), back.get(), "name", nullptr, nullptr,
                                               MXML_DESCEND)),
                 "Berg");
}

TEST_F(Library, DaemonKilledUnderConnectedClientsClosesThemAll) {
    App a, b;
    Up(a, 1, 1, 1);
    Up(b, 2, 3, 3);
    sim.Stop(SIGKILL);
    // Both clients share the loop and must each notice the lost connection, in whichever order.
    ASSERT_TRUE(loop.RunUntil([&] { return a.closed && b.closed; }));
    EXPECT_EQ(a.closeReason, MSGIO_CLOSE_PEER);
    EXPECT_EQ(b.closeReason, MSGIO_CLOSE_PEER);
    EXPECT_FALSE(a.client.connected());
    // A closed client refuses requests instead of reaching the library.
    EXPECT_EQ(a.client.UserListReq(), CTEL_ERR_INVALID);
    // And nobody is there to connect to.
    App late;
    // The connect call itself returns the error, so the loop need not run to learn of it.
    EXPECT_EQ(late.Connect(loop, 1), MSGIO_ERR_CONNECT);
}

TEST_F(Library, HandlerMayCloseItsOwnClientAndThrowOutOfRun) {
    App app;
    app.h.OnUserList = [&](uint16_t, ctel::UniqueUserArray) {
        app.log.push_back("UserList");
        // Closes the client while its own handler is still running. The close is logged too, with
        // reason 0, as it came from this side and not from the peer.
        app.client.Close();
    };
    ASSERT_GE(app.Connect(loop, 1), 0);
    // Two answers in one read pass: the second meets a closed client.
    ASSERT_GE(app.client.UserListReq(), 0);
    ASSERT_GE(app.client.UserListReq(), 0);
    ASSERT_TRUE(loop.RunUntil([&] { return app.closed; }));
    // Keeps running after the close so that the second answer, if it were still delivered, would
    // add a line and fail the comparison.
    loop.RunFor(100);
    EXPECT_EQ(app.log, (std::vector<std::string>{"UserList", "Closed 0"}));

    // An exception leaves the handler at the C boundary and comes out of Run.
    ctel::Handlers h;
    h.OnUserList = [](uint16_t, ctel::UniqueUserArray) {
        throw std::runtime_error("from a handler");
    };
    // This client gets its handlers when constructed and is driven by its own Run instead of the
    // shared loop, so the exception has a direct caller to reach.
    ctel::Client own(h);
    ASSERT_GE(own.Connect(1), 0);
    ASSERT_GE(own.UserListReq(), 0);
    bool thrown = false;
    // At most 50 rounds of 100 ms bound the wait to about five seconds. The loop stops early once
    // the handler's own message has been caught.
    for (int i = 0; i < 50 && !thrown; ++i) {
        try {
            own.Run(100);
        } catch (const std::runtime_error &e) {
            thrown = std::string(e.what()) == "from a handler";
        }
    }
    EXPECT_TRUE(thrown);
}

}  // namespace
}  // namespace e2e
