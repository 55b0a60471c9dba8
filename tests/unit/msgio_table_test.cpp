// The transport's connection table, looked up without its lock: handles
// stay distinct, and a stale handle finds nothing, while other threads take
// slots and give them back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "msgio_internal.h"

namespace libctel::test {
namespace {

TEST(MsgioTable, StaleHandlesFindNothingWhileOtherThreadsReuseTheSlots) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::atomic<int> wrong{0};
    auto worker = [&] {
        msgio::Conn conns[3] = {};
        msgio_Handle stale[3] = {0, 0, 0};
        for (int round = 0; round < kRounds; ++round) {
            msgio_Handle handles[3] = {};
            for (int i = 0; i < 3; ++i) {
                if (msgio::TableInsert(&conns[i], &handles[i]) != 0) ++wrong;
            }
            for (int i = 0; i < 3; ++i) {
                if (msgio::TableFind(handles[i]) != &conns[i]) ++wrong;
                // The handles of the round before name closed connections,
                // even where their slots now hold someone else's.
                if (stale[i] != 0 && msgio::TableFind(stale[i]) != nullptr) ++wrong;
            }
            for (int i = 0; i < 3; ++i) {
                msgio::TableRemove(handles[i]);
                if (msgio::TableFind(handles[i]) != nullptr) ++wrong;
                stale[i] = handles[i];
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A thread's last answer ends with any close, on whichever thread: the
// connection it found, handed to another thread and closed there, is gone
// for the first thread too.
TEST(MsgioTable, ALastAnswerEndsWithACloseOnAnotherThread) {
    msgio::Conn a{}, b{};
    msgio_Handle ha = 0, hb = 0;
    ASSERT_EQ(msgio::TableInsert(&a, &ha), 0);
    ASSERT_EQ(msgio::TableInsert(&b, &hb), 0);
    ASSERT_EQ(msgio::TableFind(ha), &a);
    std::thread([&] { msgio::TableRemove(hb); }).join();
    EXPECT_EQ(msgio::TableFind(ha), &a);
    EXPECT_EQ(msgio::TableFind(hb), nullptr);
    ASSERT_EQ(msgio::TableFind(ha), &a);
    std::thread([&] { msgio::TableRemove(ha); }).join();
    EXPECT_EQ(msgio::TableFind(ha), nullptr);
}

TEST(MsgioTable, HandlesThatNameNoSlot) {
    for (msgio_Handle h : {0, -1, 1, 0x10000, 0x7fff0000, 0xffff})
        EXPECT_EQ(msgio::TableFind(h), nullptr) << h;
}

}  // namespace
}  // namespace libctel::test
