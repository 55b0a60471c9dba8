// Record helpers: call-time comparison, MSN arrays, and the free functions
// (which blocks they give back is watched, and LeakSanitizer checks the rest).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ctel.h"
#include "support/hex.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

// ---- ctel_CallTimeCmp ------------------------------------------------------

constexpr ctel_CallTime kBase{15, 6, 2024, 12, 30, 100, 1, 2};

// One call of the comparison and its exact result. The value counts, not only the sign, so a
// version that returned just -1, 0 or 1 would fail the rows that expect -9, 225 or -39900.
struct CmpCase {
    const char *label;
    ctel_CallTime a, b;
    uint32_t flags;
    int32_t expect;
};

// Edits a copy and returns it. The parameter is taken by value, so kBase itself stays the same for
// all rows, and a lambda without captures converts to the plain function pointer.
ctel_CallTime With(ctel_CallTime t, void (*edit)(ctel_CallTime &)) {
    edit(t);
    return t;
}

// Each flag bit selects one field: 0x01 year, 0x02 month, 0x10 minute, 0x20 span, 0x40 extra1,
// 0x80 extra2, with day and hour sharing 0x0C here. The result is a minus b of the first selected
// field that differs. Minute 255 against 30 gives 225, which a signed byte would turn into -31,
// and span 100 against 40000 gives -39900, which does not fit 16 bits.
const CmpCase kCmpCases[] = {
    {"NoFlagsCompareNothing", kBase, {1, 1, 1990, 0, 0, 0, 0, 0}, 0, 0},
    {"LaterYear", With(kBase, [](ctel_CallTime &t) { t.year = 2025; }), kBase, 0x01, 1},
    {"EarlierYear", kBase, With(kBase, [](ctel_CallTime &t) { t.year = 2025; }), 0x01, -1},
    {"MonthDifferenceNotClamped", With(kBase, [](ctel_CallTime &t) { t.month = 3; }),
     With(kBase, [](ctel_CallTime &t) { t.month = 12; }), 0x03, -9},
    {"ClearBitIgnoresItsField", With(kBase, [](ctel_CallTime &t) { t.year = 1999; }), kBase, 0x02,
     0},
    {"YearOutranksMonth",
     With(kBase,
          [](ctel_CallTime &t) {
              // The two fields pull in opposite directions: the year gives 2025 - 2024 = 1, while
              // the month alone would give 1 - 6 = -5.
              t.year = 2025;
              t.month = 1;
          }),
     kBase, 0x03, 1},
    {"DayBeforeHour",
     With(kBase,
          [](ctel_CallTime &t) {
              // Looking at the day first gives 20 - 15 = 5; looking at the hour first would give 0
              // - 12 = -12.
              t.day = 20;
              t.hour = 0;
          }),
     kBase, 0x0C, 5},
    {"MinuteIsUnsigned", With(kBase, [](ctel_CallTime &t) { t.minute = 255; }), kBase, 0x10, 225},
    {"SpanIgnoredToTheMinute", With(kBase, [](ctel_CallTime &t) { t.span = 40000; }), kBase, 0x1F,
     0},
    {"SpanCompared", kBase, With(kBase, [](ctel_CallTime &t) { t.span = 40000; }), 0x3F, -39900},
    {"WholeYearRange", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 65535, 0, 0, 0, 0, 0}, 0x01, -65535},
    {"Extra1", With(kBase, [](ctel_CallTime &t) { t.extra1 = 9; }), kBase, 0x40, 8},
    {"Extra2", kBase, With(kBase, [](ctel_CallTime &t) { t.extra2 = 7; }), 0x80, -5},
    {"BitsAbove0x80Ignored", kBase, {1, 1, 1990, 0, 0, 0, 0, 0}, 0xFFFFFF00u, 0},
};

// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the row.
void PrintTo(const CmpCase &c, std::ostream *os) { *os << c.label; }

class CallTimeCmp : public ::testing::TestWithParam<CmpCase> {};

TEST_P(CallTimeCmp, ReturnsFirstSelectedDifference) {
    const CmpCase &c = GetParam();
    EXPECT_EQ(ctel_CallTimeCmp(&c.a, &c.b, c.flags), c.expect);
}

// The label becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CallTimeCmp, ::testing::ValuesIn(kCmpCases),
                         [](const auto &p) { return std::string(p.param.label); });

// ---- ctel_AllocMSArray ----------------------------------------------------

struct MsnCase {
    const char *label;
    const char *fields;  // hex
    int32_t count;
    // The most bytes taken from a field. A fixed first byte counts towards it, as in 21 = 1 + 20,
    // but is still taken when the width is 0.
    uint32_t width;
    // Bytes skipped after each field, so the next one starts width + gap further on, wherever the
    // NUL was.
    uint8_t gap;
    bool firstByteFixed;
    std::vector<std::string> expect;  // bytes of each string, without the NUL
};

// In the row with width 3 and gap 2 the fields start at bytes 0, 5 and 10, and the 78 bytes
// between them must not show up in a result. An expected string with a leading NUL needs its
// length given, or it would end up empty. The literals after \x01 and \x02 are split because a hex
// escape would swallow the digits that follow.
const MsnCase kMsnCases[] = {
    {"StopsAtNul", "61 62 00 63", 1, 4, 0, false, {"ab"}},
    {"FieldWithoutNulGivesWidthBytes", "61 62 63 64 65", 1, 4, 0, false, {"abcd"}},
    {"FixedFirstByteTakenEvenWhenNul", "00 41 42 00 43", 1, 5, 0, true, {std::string("\0AB", 3)}},
    {"FixedFirstByteWithWidthZero", "07 41", 1, 0, 0, true, {"\x07"}},
    {"WidthZeroGivesEmptyString", "41", 1, 0, 0, false, {""}},
    {"FieldsStepByWidthPlusGap",
     "61 62 63 78 78 64 00 00 78 78 65 66 00 78 78",
     3,
     3,
     2,
     false,
     {"abc", "d", "ef"}},
    // The number fields of phone preferences: a leading byte and 20 characters.
    {"NumberFields",
     "01 31 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 aa aa "
     "02 39 39 39 39 39 39 39 39 39 39 39 39 39 39 39 39 39 39 39 39 aa aa",
     2,
     21,
     2,
     true,
     {"\x01"
      "12",
      "\x02"
      "99999999999999999999"}},
};

void PrintTo(const MsnCase &c, std::ostream *os) { *os << c.label; }

// The bytes of an MSN string: with firstByteFixed its first byte belongs
// to it even when NUL.
std::string Bytes(const char *s, bool firstByteFixed) {
    // Skipping the fixed byte before strlen keeps a leading NUL from ending the string: for 00 41
    // 42 00 the length is 1 + 2 = 3.
    const std::size_t lead = firstByteFixed ? 1 : 0;
    return std::string(s, lead + std::strlen(s + lead));
}

class AllocMSArray : public ::testing::TestWithParam<MsnCase> {};

TEST_P(AllocMSArray, CopiesEachField) {
    const MsnCase &c = GetParam();
    const auto fields = Hex(c.fields);
    char **array = nullptr;
    ASSERT_EQ(ctel_AllocMSArray(&array, c.count, fields.data(), c.width, c.gap, c.firstByteFixed),
              0);
    // Fatal on failure, because the loop below reads through the pointer.
    ASSERT_NE(array, nullptr);
    std::vector<std::string> got;
    for (int32_t i = 0; i < c.count; ++i) got.push_back(Bytes(array[i], c.firstByteFixed));
    EXPECT_EQ(got, c.expect);
    // The null pointer after the last string marks the end; ctel_FreeMSNArray is given no count.
    EXPECT_EQ(array[c.count], nullptr);
    ctel_FreeMSNArray(array);
}

// Any failed allocation: CTEL_ERR_NOMEM, out null, nothing left behind.
TEST_P(AllocMSArray, LeavesNothingWhenMemoryRunsOut) {
    const MsnCase &c = GetParam();
    const auto fields = Hex(c.fields);
    char **array = nullptr;
    const long done = SweepAllocations(
        [&] {
            // Set again in every run, since a null left by an earlier run would hide a missing
            // write.
            array = reinterpret_cast<char **>(&array);  // must be overwritten
            return ctel_AllocMSArray(&array, c.count, fields.data(), c.width, c.gap,
                                     c.firstByteFixed);
        },
        [&](long n, int32_t result) {
            EXPECT_EQ(result, CTEL_ERR_NOMEM) << "allocation " << n;
            EXPECT_EQ(array, nullptr) << "allocation " << n;
        });
    // One more than the number of blocks: two strings take three allocations, so the fourth run is
    // the first in which none fails.
    EXPECT_EQ(done, c.count + 2);  // the array and one block per string
    // Frees the array from the final run, the one that succeeded.
    ctel_FreeMSNArray(array);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocMSArray, ::testing::ValuesIn(kMsnCases),
                         [](const auto &p) { return std::string(p.param.label); });

TEST(AllocMSArrayCount, ZeroGivesNullArray) {
    const uint8_t field[1] = {0x41};
    char **array = reinterpret_cast<char **>(&array);
    // Starts the count afresh, so that the zero below speaks of this call alone.
    AllocReset();
    EXPECT_EQ(ctel_AllocMSArray(&array, 0, field, 1, 0, 1), 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(AllocCount(), 0);
}

// ---- Free functions ---------------------------------------------------------

TEST(FreeFunctions, AcceptNull) {
    FreeWatch freed;
    ctel_FreeCallInfo(nullptr);
    ctel_FreeUserArray(nullptr);
    ctel_FreeMSNArray(nullptr);
    ctel_FreeMailAccount(nullptr);
    ctel_FreeRSSConfig(nullptr);
    EXPECT_EQ(freed.Count(), 0u);
}

char *Dup(const char *s) {
    auto *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
    std::strcpy(p, s);
    return p;
}

TEST(FreeFunctions, CallInfoFreesBothTexts) {
    auto *call = static_cast<ctel_CallInfo *>(std::calloc(1, sizeof(ctel_CallInfo)));
    call->shortText = Dup("short");
    call->longText = Dup("long");
    // The addresses are copied now because the record that holds them is gone after the call.
    const std::vector<const void *> blocks = {call, call->shortText, call->longText};
    // Created after the setup, so only what the call frees is counted; the equal count below rules
    // out a fourth block.
    FreeWatch freed;
    ctel_FreeCallInfo(call);
    for (const void *b : blocks) EXPECT_TRUE(freed.Freed(b));
    EXPECT_EQ(freed.Count(), blocks.size());
}

// The element pointer is one past the header; the header's count says how
// many slots to look at, filled or not.
TEST(FreeFunctions, UserArrayWorksFromTheHeader) {
    // Five slots: one header and four entries. calloc leaves the fourth entry with a null name.
    auto *block = static_cast<ctel_UserEntry *>(std::calloc(5, sizeof(ctel_UserEntry)));
    block[0].id = 4;
    ctel_UserEntry *users = block + 1;
    users[0] = {7, Dup("ann")};
    // An empty slot between two filled ones: a walk that stopped at the first null name would
    // leave "bob" behind.
    users[1] = {8, nullptr};
    users[2] = {9, Dup("bob")};
    const std::vector<const void *> blocks = {block, users[0].name, users[2].name};
    FreeWatch freed;
    // Takes the element pointer, yet the block to give back starts one entry before it.
    ctel_FreeUserArray(users);
    for (const void *b : blocks) EXPECT_TRUE(freed.Freed(b));
    EXPECT_EQ(freed.Count(), blocks.size());  // the empty slots hold nothing to free
}

}  // namespace
}  // namespace libctel::test
