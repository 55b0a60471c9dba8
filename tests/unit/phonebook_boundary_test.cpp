// The rule at the C boundary for the phone book and the local lists: a
// needed pointer that is null is refused with CTEL_ERR_INVALID before the
// store is reached.
#include "support/request_session.h"

namespace libctel::test {
namespace {

class PhoneBookNullPointers : public RequestTest {};
TEST_P(PhoneBookNullPointers, AreRefusedWithInvalid) { Run(); }

INSTANTIATE_TEST_SUITE_P(
    Exports, PhoneBookNullPointers,
    ::testing::Values(
        Refused("book_entry", [](ctel_Client *) { return ctel_Book_EntryReq(0, 1, nullptr, 0); }),
        Refused("book_write",
                [](ctel_Client *) { return ctel_Book_WriteReq(0, nullptr, nullptr, 0); }),
        Refused("book_del_category",
                [](ctel_Client *) { return ctel_Book_DelCategory(0, nullptr, "x", 0); }),
        Refused("list_write",
                [](ctel_Client *) {
                    return ctel_List_WriteReq(nullptr, 16, CTEL_NO_ENTRY, nullptr);
                }),
        Refused("list_del_book",
                [](ctel_Client *) { return ctel_List_DelBook(nullptr, 16, 0, 0); }),
        Refused("list_del_category",
                [](ctel_Client *) { return ctel_List_DelCategory(nullptr, 16, "x", 0); }),
        Refused("list_del_category_category",
                [](ctel_Client *c) { return ctel_List_DelCategory(c, 16, nullptr, 0); })),
    CaseName);

}  // namespace
}  // namespace libctel::test
