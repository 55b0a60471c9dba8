// The slot model's reading of the message list: slots by member name and
// a slot's parameters by name, from the list's parenthesised lists.
#include <gtest/gtest.h>

#include <string_view>

#include "ctel_slots.hpp"

namespace {

using namespace ctel::slot;

TEST(SlotModel, ReadsTheListsParenthesisedLists) {
    struct Case {
        std::string_view list;
        int count;
        std::string_view first, last;
    };
    const Case cases[] = {
        {"()", 0, "", ""},
        {"( )", 0, "", ""},
        {"(listIndex)", 1, "listIndex", "listIndex"},
        {"(listIndex, entryIndex)", 2, "listIndex", "entryIndex"},
        {"(uint16_t count, ctel_UserEntry *users)", 2, "count", "users"},
        {"(char *title, char *text, uint8_t x, uint8_t y)", 4, "title", "y"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ItemCount(c.list), c.count) << c.list;
        if (c.count == 0) continue;
        EXPECT_EQ(ItemName(c.list, 0), c.first) << c.list;
        EXPECT_EQ(ItemName(c.list, c.count - 1), c.last) << c.list;
    }
}

TEST(SlotModel, FindsSlotsAndParametersByName) {
    EXPECT_EQ(IndexOf("OnRegister"), 6);
    EXPECT_EQ(IndexOf("OnMenu"), 20);
    EXPECT_EQ(IndexOf("none"), -1);
    EXPECT_EQ(IndexOf("OnRegisterX"), -1);
    EXPECT_EQ(IndexOf("OnRegiste"), -1);

    EXPECT_EQ(ParameterIndex(6, "userId"), 0);
    EXPECT_EQ(ParameterIndex(6, "code"), 1);
    EXPECT_EQ(ParameterIndex(16, "entryIndex"), 1);
    EXPECT_EQ(ParameterIndex(16, "entryValue"), 7);
    EXPECT_EQ(ParameterIndex(16, "entry"), -1);  // a prefix of a name is none
    EXPECT_EQ(ParameterIndex(17, "code"), -1);   // the reserved slot has none
    EXPECT_EQ(ParameterIndex(kCount, "code"), -1);
}

}  // namespace
