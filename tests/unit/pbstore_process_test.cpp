// The phone-book store shared by processes: concurrent writers, a writer
// killed right after its write, and book locks across processes.
#include <signal.h>

#include <chrono>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pbstore.h"
#include "support/child_process.h"
#include "support/telmux_root.h"

namespace {

using libctel::test::ChildProcess;
using libctel::test::ChildSide;
using libctel::test::TelmuxRoot;

// An id of -1 asks for a new entry and is replaced by the id given; an id from 0 on updates that
// entry.
uint32_t Write(uint16_t book, int32_t *id, const std::string &text) {
    return pb_write_entry_latin1(book, id, text.c_str());
}

std::string Read(uint16_t book, uint16_t id, uint32_t *result = nullptr) {
    char *text = nullptr;
    uint32_t r = pb_read_entry_latin1(book, id, &text, 0);
    if (result != nullptr) *result = r;
    std::string out = text != nullptr ? text : "";
    // Called on failure too, when text may still be null.
    pb_free_buffer(text);
    return out;
}

uint32_t CountResult(uint16_t book, uint16_t *count) {
    // The store fills two numbers: the change counter in [0] and the number of entries in [1].
    // Starting from zero, a failed call hands the caller a count of 0.
    uint16_t counts[2] = {0, 0};
    uint32_t r = pb_get_num_entries(book, counts, 0, 0);
    *count = counts[1];
    return r;
}

// The text is different for each pair of writer and n, so a lost or doubled entry can be told from
// the texts alone.
std::string Text(int writer, int n) {
    return "<entry writer=\"" + std::to_string(writer) + "\" n=\"" + std::to_string(n) + "\"/>";
}

TEST(PbStoreProcesses, ConcurrentWritersLoseNothing) {
    TelmuxRoot root;
    constexpr int kWriters = 3, kEach = 60;
    // The parent has the store open before the children fork off it.
    int32_t id = -1;
    ASSERT_EQ(Write(1, &id, "<first/>"), PB_OK);
    auto writer = [](int w) {
        // The inner lambda captures w by value because it is still used after the outer call has
        // returned.
        return [w](const ChildSide &side) {
            side.Wait();  // start together
            for (int n = 0; n < kEach; ++n) {
                int32_t newId = -1;
                // The exit codes differ so that Join tells a failed insert (1) from a failed
                // update (2).
                if (pb_write_entry_latin1(1, &newId, Text(w, n).c_str()) != PB_OK) return 1;
                // Updates of the writer's own entry interleave with the others' inserts.
                if (pb_write_entry_latin1(1, &newId, Text(w, n).c_str()) != PB_OK) return 2;
            }
            return 0;
        };
    };
    ChildProcess a(writer(0)), b(writer(1)), c(writer(2));
    // The children are released only after all three exist, so that their writes really overlap.
    for (ChildProcess *child : {&a, &b, &c}) ASSERT_TRUE(child->Tell(1));
    EXPECT_EQ(a.Join(), 0);
    EXPECT_EQ(b.Join(), 0);
    EXPECT_EQ(c.Join(), 0);

    uint16_t count = 0;
    ASSERT_EQ(CountResult(1, &count), PB_OK);
    // The updates add nothing: 1 entry of the parent and 3 * 60 inserts make 181.
    EXPECT_EQ(count, 1 + kWriters * kEach);
    std::set<std::string> seen;
    // Id 0 is the parent's entry, so the writers share ids 1 to 180 without a gap. A set drops
    // duplicates, so an entry stored twice in place of another would leave it smaller than
    // expected.
    for (uint16_t i = 1; i <= kWriters * kEach; ++i) seen.insert(Read(1, i));
    std::set<std::string> expected;
    for (int w = 0; w < kWriters; ++w)
        for (int n = 0; n < kEach; ++n) expected.insert(Text(w, n));
    EXPECT_EQ(seen, expected);
}

TEST(PbStoreProcesses, WriteSurvivesTheWriterBeingKilled) {
    TelmuxRoot root;
    const std::string text = "<entry category=\"Familie\"><name>M\xFCller</name></entry>";
    ChildProcess child([&](const ChildSide &side) {
        int32_t id = -1;
        if (pb_write_entry_latin1(2, &id, text.c_str()) != PB_OK) return 1;
        side.Tell(id);  // the write has returned
        // The child never leaves the lambda, so nothing after the write gets a chance to finish or
        // close the store in an orderly way.
        for (;;) pause();
    });
    int32_t id = child.Hear();
    ASSERT_GE(id, 0);
    child.Kill();
    // This is the parent's first use of the store in this test, so the text has to come from what
    // the killed child left on disk.
    EXPECT_EQ(Read(2, static_cast<uint16_t>(id)), text);
    uint16_t count = 0;
    EXPECT_EQ(CountResult(2, &count), PB_OK);
    EXPECT_EQ(count, 1);
}

// A child that locks book with flags, says 1, unlocks when told 2 and says
// 3, and ends when told 0.
ChildProcess LockHolder(uint16_t book, uint32_t flags) {
    return ChildProcess([book, flags](const ChildSide &side) {
        // A child that fails to get the lock ends without saying 1, which the callers notice when
        // they listen for it.
        if (pb_lock(book, 0, flags, 0) != PB_OK) return 1;
        side.Tell(1);
        for (;;) {
            int32_t step = side.Wait();
            // After unlocking, the child lives on and waits for the next step. A lock that is free
            // after the 3 was therefore released by pb_unlock and not by the end of the process.
            if (step == 2) {
                if (pb_unlock(book, 0, 0, 0) != PB_OK) return 2;
                side.Tell(3);
            } else {
                return 0;
            }
        }
    });
}

TEST(PbStoreProcesses, LockKeepsOtherProcessesFromChanging) {
    TelmuxRoot root;
    int32_t id = -1;
    ASSERT_EQ(Write(5, &id, "<entry category=\"c\"/>"), PB_OK);
    ChildProcess holder = LockHolder(5, 0);
    ASSERT_EQ(holder.Hear(), 1);

    int32_t newId = -1;
    EXPECT_EQ(Write(5, &newId, "<e/>"), PB_ERR_LOCKED);
    // A refused insert leaves the caller's id as it was.
    EXPECT_EQ(newId, -1);
    EXPECT_EQ(Write(5, &id, "<e/>"), PB_ERR_LOCKED);
    EXPECT_EQ(pb_delete_entry(5, 0, 0, 0), PB_ERR_LOCKED);
    EXPECT_EQ(pb_delete_all_entries(5, 0, 0, 0), PB_ERR_LOCKED);
    EXPECT_EQ(pb_delete_category(5, "c", nullptr, 0), PB_ERR_LOCKED);
    EXPECT_EQ(pb_lock(5, 0, 0, 0), PB_ERR_LOCKED);
    // Unlocking a book that another process holds gives PB_ERR_LOCKED, not PB_ERR_NOT_LOCKED, and
    // the holder keeps its lock.
    EXPECT_EQ(pb_unlock(5, 0, 0, 0), PB_ERR_LOCKED);
    // Reading and counting go on; other books are free.
    EXPECT_EQ(Read(5, 0), "<entry category=\"c\"/>");
    uint16_t count = 0;
    EXPECT_EQ(CountResult(5, &count), PB_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Write(6, &newId, "<e/>"), PB_OK);

    ASSERT_TRUE(holder.Tell(2));
    // Waiting for the 3 makes sure the unlock is done; without it the write below would race
    // against the child.
    ASSERT_EQ(holder.Hear(), 3);
    // The write to book 6 put an id in here. It must be -1 again, or the next call would be an
    // update of that id.
    newId = -1;
    EXPECT_EQ(Write(5, &newId, "<e/>"), PB_OK);
    EXPECT_EQ(pb_lock(5, 0, 0, 0), PB_OK);
    EXPECT_EQ(pb_unlock(5, 0, 0, 0), PB_OK);
    holder.Tell(0);
    EXPECT_EQ(holder.Join(), 0);
}

TEST(PbStoreProcesses, ReadersLockKeepsReadsOut) {
    TelmuxRoot root;
    int32_t id = -1;
    ASSERT_EQ(Write(5, &id, "<e/>"), PB_OK);
    ChildProcess holder = LockHolder(5, PB_LOCK_READERS);
    ASSERT_EQ(holder.Hear(), 1);
    uint32_t r = 0;
    EXPECT_EQ(Read(5, 0, &r), "");
    EXPECT_EQ(r, PB_ERR_LOCKED);
    uint16_t count = 0xdead;
    EXPECT_EQ(CountResult(5, &count), PB_ERR_LOCKED);
    EXPECT_EQ(Read(6, 0, &r), "");
    // PB_ERR_NOT_FOUND shows that the read got past the lock check and looked into the empty book.
    EXPECT_EQ(r, PB_ERR_NOT_FOUND);  // other books are free
}

TEST(PbStoreProcesses, LockEndsWithItsProcess) {
    TelmuxRoot root;
    ChildProcess holder = LockHolder(7, PB_LOCK_READERS);
    ASSERT_EQ(holder.Hear(), 1);
    ASSERT_EQ(pb_lock(7, 0, 0, 0), PB_ERR_LOCKED);
    holder.Kill();
    // The wait is 0, so the lock must already be free when Kill returns.
    EXPECT_EQ(pb_lock(7, 0, 0, 0), PB_OK);
    EXPECT_EQ(pb_unlock(7, 0, 0, 0), PB_OK);
}

TEST(PbStoreProcesses, LockWaitsForTheHolder) {
    TelmuxRoot root;
    ChildProcess holder = LockHolder(8, 0);
    ASSERT_EQ(holder.Hear(), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pb_lock(8, 150, 0, 0), PB_ERR_LOCKED);
    // It really waited (not a timing test: the bound is loose on purpose).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Released while we wait: the lock is ours well before the wait runs out.
    holder.Tell(2);
    start = std::chrono::steady_clock::now();
    // The wait is 10000 ms but the bound below is 5 s, so a call that only succeeds when its wait
    // runs out fails the test.
    EXPECT_EQ(pb_lock(8, 10000, 0, 0), PB_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(holder.Hear(), 3);
}

TEST(PbStoreProcesses, ForkedChildHoldsNoneOfItsParentsLocks) {
    TelmuxRoot root;
    ASSERT_EQ(pb_lock(1, 0, 0, 0), PB_OK);
    auto tryWrite = [](const ChildSide &) {
        int32_t id = -1;
        uint32_t r = pb_write_entry_latin1(1, &id, "<child/>");
        // Adding 10 keeps the store's result apart from the codes 2 and 3 below: a write that
        // wrongly succeeds ends the child with 10 + PB_OK.
        if (r != PB_ERR_LOCKED) return 10 + static_cast<int>(r);
        if (pb_unlock(1, 0, 0, 0) != PB_ERR_LOCKED) return 2;
        // The child's own locks work.
        if (pb_lock(2, 0, 0, 0) != PB_OK) return 3;
        return 0;
    };
    ChildProcess first(tryWrite);
    EXPECT_EQ(first.Join(), 0);
    // The first child's end released nothing of ours.
    ChildProcess second(tryWrite);
    // The same child code runs again, because the end of the first child could have dropped the
    // parent's lock; the second would then be able to write.
    EXPECT_EQ(second.Join(), 0);
    int32_t id = -1;
    // The parent still holds the book, and its own lock does not stop its own write.
    EXPECT_EQ(Write(1, &id, "<parent/>"), PB_OK);
    EXPECT_EQ(pb_unlock(1, 0, 0, 0), PB_OK);
}

}  // namespace
