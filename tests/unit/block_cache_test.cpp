// The client's block cache: blocks a handler gives back serve the next
// events of the same client, blocks it keeps are never touched again, and
// the cache holds a bounded number of blocks until the client is released.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/dispatch.h"
#include "support/asan.h"
#include "support/hex.h"
#include "support/socket_session.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

using Blocks = std::vector<void *>;

// What the handlers were handed, and what they return.
struct Seen {
    int keep = 0;
    Blocks blocks;  // of the last event
    std::vector<std::string> texts;
};

Seen &Of(void *context) { return *static_cast<Seen *>(context); }

void Note(Seen &seen, char *text) {
    seen.blocks.push_back(text);
    seen.texts.push_back(text == nullptr ? "(null)" : text);
}

int OnListEntry(void *context, int, uint16_t, char *text1, char *text2, char *text3,
                ctel_CallTime *time, uint8_t, uint32_t) {
    Seen &seen = Of(context);
    seen.blocks.clear();
    seen.texts.clear();
    for (char *t : {text1, text2, text3}) Note(seen, t);
    seen.blocks.push_back(time);
    return seen.keep;
}

int OnCallInfo(void *context, uint8_t, uint8_t, uint16_t, ctel_CallInfo *call1,
               ctel_CallInfo *call2, char *text) {
    Seen &seen = Of(context);
    seen.blocks.clear();
    seen.texts.clear();
    for (ctel_CallInfo *call : {call1, call2}) {
        Note(seen, call->shortText);
        Note(seen, call->longText);
        seen.blocks.push_back(call);
    }
    Note(seen, text);
    return seen.keep;
}

std::string U8Text(const std::string &text) {
    return ToHex(std::vector<uint8_t>{static_cast<uint8_t>(text.size())}) + " " + TextHex(text);
}
std::string U16Text(const std::string &text) {
    const auto n = static_cast<uint16_t>(text.size());
    return ToHex(std::vector<uint8_t>{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}) +
           " " + TextHex(text);
}

// A list entry (type 65) with three texts, the time block and its tail.
std::vector<uint8_t> ListEntry(const std::string &t1, const std::string &t2,
                               const std::string &t3) {
    return Hex(FrameHex(65, "03 00 " + U8Text(t1) + U16Text(t2) + U8Text(t3) +
                                "1f 0c e8 07 17 3b 02 01 05 77 78 56 34 12"));
}

// Call information (type 20): two records of two texts each, the final text.
std::vector<uint8_t> CallInfo(const std::string &text) {
    return Hex(FrameHex(20, "01 02 03 00 01 05 " + U8Text("0301234567") + "11 00 12 00 " +
                                U16Text("Max Mustermann") + "02 06 " + U8Text("0891234567") +
                                "21 00 22 00 " + U16Text("Erika") + "09 " + U8Text(text)));
}

bool Shares(const Blocks &a, const Blocks &b) {
    return std::any_of(a.begin(), a.end(), [&](void *p) {
        return p != nullptr && std::find(b.begin(), b.end(), p) != b.end();
    });
}

class BlockReuse : public ::testing::Test {
protected:
    void SetUp() override {
        table.OnListEntry = OnListEntry;
        table.OnCallInfo = OnCallInfo;
        ASSERT_EQ(InitClient(client, 0x105, &seen, &table), 0);
    }
    void TearDown() override { ReleaseClient(client); }

    Blocks Feed(const std::vector<uint8_t> &frame) {
        EXPECT_EQ(DispatchFrame(client, std::span<const uint8_t>(frame.data(), frame.size())),
                  Flow::kNext);
        return seen.blocks;
    }

    ctel_Handlers table{};
    Seen seen;
    ctel_Client client{};
};

// The test allocates blocks of the same sizes between the events: they take
// whatever the C allocator has freed, so only the cache can hand the
// library its own blocks again.
TEST_F(BlockReuse, GivenBackBlocksServeTheNextEvents) {
    const Blocks first = Feed(ListEntry("0301234567", "Max", "Hauptmenue"));
    Blocks own;
    for (int i = 0; i < 8; ++i) own.push_back(std::malloc(16));
    Blocks second = Feed(ListEntry("0891234567", "Erika Mueller", "x"));
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"0891234567", "Erika Mueller", "x"}));
    Blocks sortedFirst = first;
    std::sort(sortedFirst.begin(), sortedFirst.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, sortedFirst);

    // The entry's 16-byte blocks serve the texts of a call record next.
    const Blocks call = Feed(CallInfo("Hauptmenue"));
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"0301234567", "Max Mustermann", "0891234567",
                                                    "Erika", "Hauptmenue"}));
    EXPECT_TRUE(Shares(call, first));
    for (void *p : own) std::free(p);
}

TEST_F(BlockReuse, KeptBlocksAreNeitherReusedNorFreed) {
    seen.keep = 1;
    const Blocks kept = Feed(CallInfo("kept"));
    const std::vector<std::string> keptTexts = seen.texts;
    seen.keep = 0;
    FreeWatch watch;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Shares(Feed(CallInfo("given back")), kept));
        EXPECT_FALSE(Shares(Feed(ListEntry("a", "b", "c")), kept));
    }
    for (void *p : kept) EXPECT_FALSE(watch.Freed(p));
    // Still the handler's: intact, and freed with free() (ASan checks each).
    for (std::size_t i = 0, t = 0; i < kept.size(); ++i) {
        const bool isText = i != 2 && i != 5;  // blocks 2 and 5 are the records
        if (isText) {
            EXPECT_STREQ(static_cast<char *>(kept[i]), keptTexts[t++].c_str());
        }
    }
    for (void *p : kept) std::free(p);
}

// A text is given back by its length up to the first NUL. Its block must
// hold at least the class that length rounds up to, and a long text's
// block must not sit in a small class.
TEST_F(BlockReuse, TextsWithAnEmbeddedNulGoBackSafely) {
    struct Case {
        std::size_t length, nulAt;
    };
    for (const Case c : {Case{20, 18}, Case{40, 30}, Case{200, 5}, Case{250, 120}}) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, NUL at " + std::to_string(c.nulAt));
        std::string text(c.length, 'A');
        text[c.nulAt] = '\0';
        const Blocks given = Feed(ListEntry(text, "", ""));
        EXPECT_EQ(seen.texts[0], std::string(c.nulAt, 'A'));
        if (c.length >= BlockCache::kLargest) {
            EXPECT_LT(malloc_usable_size(given[0]), c.length);
        }
        // The next text as long as the block's class allows fills it (ASan
        // sees any overrun).
        const std::size_t longest = (c.nulAt / BlockCache::kGrain + 1) * BlockCache::kGrain - 1;
        const Blocks next = Feed(ListEntry(std::string(longest, 'B'), "", ""));
        EXPECT_EQ(next[0], given[0]);
        EXPECT_EQ(seen.texts[0], std::string(longest, 'B'));
    }
}

// Blocks of every size given back in numbers: each class keeps kDepth of
// them and frees the rest, blocks above the largest class are freed; every
// one is reported to the tests as let go. Clear frees what is held (LSan).
TEST(BlockCache, StaysWithinItsBound) {
    BlockCache cache{};
    Blocks taken;
    for (std::size_t size = 1; size <= BlockCache::kLargest + 40; size += 7)
        for (std::size_t i = 0; i < 2 * BlockCache::kDepth; ++i) {
            void *p = cache.Take(size);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5a, size);
            taken.push_back(p);
        }
    FreeWatch watch;
    std::size_t size = 1;
    for (std::size_t n = 0; n < taken.size(); ++n) {
        cache.GiveBack(taken[n], size);
        if ((n + 1) % (2 * BlockCache::kDepth) == 0) size += 7;
    }
    EXPECT_EQ(watch.Count(), taken.size());
    for (uint8_t count : cache.counts) EXPECT_EQ(count, BlockCache::kDepth);
    // A cached block holds its whole class.
    for (std::size_t c = 0; c < BlockCache::kClasses; ++c) {
        void *p = cache.Take(c * BlockCache::kGrain + 1);
        std::memset(p, 0, (c + 1) * BlockCache::kGrain);
        cache.GiveBack(p, (c + 1) * BlockCache::kGrain);
    }
    cache.Clear();
    for (uint8_t count : cache.counts) EXPECT_EQ(count, 0);
}

// Every take asks the test hook, from the cache or not.
TEST(BlockCache, EveryTakeCanFail) {
    BlockCache cache{};
    cache.GiveBack(cache.Take(10), 10);
    AllocFailAt(1);
    EXPECT_EQ(cache.Take(10), nullptr);
    AllocReset();
    EXPECT_EQ(cache.counts[0], 1);
    cache.Clear();
}

#if defined(CTEL_TEST_ASAN)
// A handler that reads a text after returning zero is still caught.
TEST_F(BlockReuse, UseAfterGivingBackIsCaught) {
    const Blocks given = Feed(ListEntry("0301234567", "Max", "x"));
    EXPECT_DEATH(
        {
            volatile char c = *static_cast<volatile char *>(given[0]);
            static_cast<void>(c);
        },
        "use-after-poison");
}
#endif

// Through a real connection: the blocks cached during a read pass are
// freed when the client closes (LeakSanitizer).
TEST(BlockCacheSession, CloseFreesTheCachedBlocks) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> frames = ListEntry("0301234567", "Max", "x");
    const std::vector<uint8_t> call = CallInfo("y");
    frames.insert(frames.end(), call.begin(), call.end());
    ASSERT_TRUE(s.peer.WriteBytes(frames));
    ASSERT_TRUE(s.RunUntil([&] { return s.rec.lines.size() >= 2; }));
    std::size_t held = 0;
    for (uint8_t count : s.client->blocks.counts) held += count;
    EXPECT_GE(held, 4u);
    EXPECT_GE(ctel_Close(s.client), 0);
}

}  // namespace
}  // namespace libctel::test
