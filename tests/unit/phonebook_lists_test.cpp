// The local lists 16 and 17: books of the store behind the list functions,
// reported through OnListWrite and OnListInfo.
#include <mxml.h>

#include <string>

#include <gtest/gtest.h>

#include "client/client.h"
#include "ctel.h"
#include "pbstore.h"
#include "phonebook/book.h"
#include "phonebook/local_lists.h"
#include "support/child_process.h"
#include "support/recorder.h"
#include "support/telmux_root.h"
#include "testing/alloc_hook.h"

namespace {

using libctel::test::ChildProcess;
using libctel::test::ChildSide;
using libctel::test::Recorder;
using libctel::test::TelmuxRoot;

// Differs from 0 and 255, the books of lists 16 and 17, so an entry that lands in the wrong book
// shows up in the counts.
constexpr uint16_t kUser = 7;

// A client record for the local lists: no connection is needed.
struct ListClient {
    // Handlers and context both come from the same recorder, so what the list functions report can
    // be read back with rec.Take().
    ListClient() {
        client.handlers = rec.Table();
        client.context = rec.Context();
        client.userId = kUser;
    }
    Recorder rec;
    ctel_Client client{};
};

// mxmlDelete frees a node with everything below it, so owning the root is enough.
struct TreeDeleter {
    void operator()(mxml_node_t *node) const { mxmlDelete(node); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

// Builds an entry with a category and a name in UTF-8, the encoding Mini-XML works with. The child
// nodes belong to the root, and the caller owns the whole tree.
Tree Entry(const char *category = "Familie") {
    Tree tree(mxmlNewElement(nullptr, "entry"));
    mxmlElementSetAttr(tree.get(), "category", category);
    mxmlNewOpaque(mxmlNewElement(tree.get(), "name"), "M\xC3\xBCller");
    return tree;
}

// A failing count is recorded as a test failure but does not stop the test; the zeroed array keeps
// the returned value defined.
uint16_t Count(uint16_t book) {
    uint16_t counts[2] = {0, 0};
    EXPECT_EQ(pb_get_num_entries(book, counts, 0, 0), PB_OK);
    return counts[1];
}

// Any result but PB_OK counts as absent, so a locked or unreadable store would look like a missing
// entry too.
bool Exists(uint16_t book, uint16_t id) {
    char *text = nullptr;
    uint32_t r = pb_read_entry_latin1(book, id, &text, 0);
    pb_free_buffer(text);
    return r == PB_OK;
}

// Only the exact indexes 16 and 17 have fixed books. 0x30 and -16 also have bit 0x10 set and still
// give the user's book, and user 300 shows that the id is not cut to 8 bits.
TEST(LocalLists, BookIdOf) {
    struct Case {
        int32_t listIndex;
        uint16_t userId;
        uint16_t book;
    } cases[] = {
        {16, 0, 0}, {16, 7, 0},    {16, 255, 0}, {17, 0, 255}, {17, 7, 255},
        {0, 7, 7},  {2, 300, 300}, {18, 7, 7},   {0x30, 9, 9}, {-16, 4, 4},
    };
    for (const Case &c : cases) {
        ctel_Client client{};
        client.userId = c.userId;
        EXPECT_EQ(libctel::BookIdOf(client, c.listIndex), c.book) << c.listIndex << " " << c.userId;
    }
}

TEST(LocalLists, WriteReportsTheEntryId) {
    TelmuxRoot root;
    ListClient lc;
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, CTEL_NO_ENTRY, Entry().get()), 0);
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, CTEL_NO_ENTRY, Entry().get()), 0);
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 17, CTEL_NO_ENTRY, Entry().get()), 0);
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, 0, Entry("Arbeit").get()), 0);  // update
    // The last number is the entry id, counted separately in each book: list 16 gets 0 and 1, list
    // 17 starts again at 0, and the update reports the id it was given.
    EXPECT_EQ(lc.rec.Take(),
              "OnListWrite 0 16 0\nOnListWrite 0 16 1\nOnListWrite 0 17 0\nOnListWrite 0 16 0");
    EXPECT_EQ(Count(0), 2);
    EXPECT_EQ(Count(255), 1);
    EXPECT_EQ(Count(kUser), 0);  // list 16 is book 0 whatever the user

    // A null tree deletes, and is reported like a write.
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, 1, nullptr), 0);
    EXPECT_EQ(lc.rec.Take(), "OnListWrite 0 16 1");
    EXPECT_FALSE(Exists(0, 1));
    EXPECT_TRUE(Exists(0, 0));

    // Failures are not reported.
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, 9, Entry().get()), CTEL_ERR_NOTFOUND);
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, 9, nullptr), CTEL_ERR_NOTFOUND);
    // Deleting needs an id, so a null tree with CTEL_NO_ENTRY is an invalid call rather than an
    // entry not found.
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, CTEL_NO_ENTRY, nullptr), CTEL_ERR_INVALID);
    // A tree that would not read back as written: nothing is written.
    Tree unreadable = Entry();
    // Written out, this name would read back as an element "e" with an attribute "n", its tag
    // ended by the '>' and "x" left over as text.
    mxmlNewElement(unreadable.get(), "e n>x");
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 16, 0, unreadable.get()), CTEL_ERR_FORMAT);
    EXPECT_EQ(lc.rec.Take(), "");
    // Entry 1 was deleted above and entry 0 is still there; the refused calls added and removed
    // nothing.
    EXPECT_EQ(Count(0), 1);

    // Any other index is the user's own book.
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 1, CTEL_NO_ENTRY, Entry().get()), 0);
    EXPECT_EQ(lc.rec.Take(), "OnListWrite 0 1 0");
    EXPECT_EQ(Count(kUser), 1);
}

TEST(LocalLists, WriteWithoutHandlerStillWrites) {
    TelmuxRoot root;
    ListClient lc;
    lc.rec.MutableTable().OnListWrite = nullptr;
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 17, CTEL_NO_ENTRY, Entry().get()), 0);
    EXPECT_EQ(lc.rec.Take(), "");
    EXPECT_EQ(Count(255), 1);
}

TEST(LocalLists, InfoCountsTheListsBook) {
    TelmuxRoot root;
    ListClient lc;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ctel_List_WriteReq(&lc.client, 17, CTEL_NO_ENTRY, Entry().get()), 0);
    ASSERT_EQ(ctel_List_WriteReq(&lc.client, 5, CTEL_NO_ENTRY, Entry().get()), 0);
    // Drops the reports of the three writes, so that the next Take holds only the OnListInfo
    // lines.
    lc.rec.Take();
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 17, 0, 0), 0);
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 16, 0, 0), 0);
    // 0x15 is 21, another index for the user's own book, so it counts the entry written through
    // index 5 and is reported under the index asked for.
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 0x15, 0, 0), 0);
    EXPECT_EQ(lc.rec.Take(), "OnListInfo 0 17 2 0\nOnListInfo 0 16 0 0\nOnListInfo 0 21 1 0");

    lc.rec.MutableTable().OnListInfo = nullptr;
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 17, 0, 0), 0);
    EXPECT_EQ(lc.rec.Take(), "");
}

TEST(LocalLists, FailingCountIsNotAnEmptyList) {
    TelmuxRoot root;
    // The database path holds 4096 bytes that are no database, so counting must give an error and
    // no report, not a list of length 0.
    root.Put(PB_DATABASE_PATH, std::string(4096, 'x'));
    ListClient lc;
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 16, 0, 0), CTEL_ERR_FORMAT);
    EXPECT_EQ(lc.rec.Take(), "");
}

TEST(LocalLists, BookLockedByAnotherProcess) {
    TelmuxRoot root;
    ListClient lc;
    ASSERT_EQ(ctel_List_WriteReq(&lc.client, 17, CTEL_NO_ENTRY, Entry().get()), 0);
    lc.rec.Take();
    // The child tells the parent only once it holds the lock, then waits so that the lock stays
    // held. With CTEL_BOOK_LOCK_READERS even the count is refused, not just the writes.
    ChildProcess holder([](const ChildSide &side) {
        if (ctel_Book_Lock(255, 0, CTEL_BOOK_LOCK_READERS, 0) != 0) return 1;
        side.Tell(1);
        side.Wait();
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 1);
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 17, 0, 0), CTEL_ERR_06);
    EXPECT_EQ(ctel_List_WriteReq(&lc.client, 17, 0, Entry().get()), CTEL_ERR_06);
    EXPECT_EQ(ctel_List_DelBook(&lc.client, 17, 0, 0), CTEL_ERR_06);
    EXPECT_EQ(ctel_Book_Lock(255, 0, 0, 0), CTEL_ERR_06);
    EXPECT_EQ(lc.rec.Take(), "");
    // The child ends without unlocking, so the lock has to go with its process. The count of 1
    // afterwards also shows that the refused delete removed nothing.
    holder.Kill();
    EXPECT_EQ(libctel::LocalListInfo(lc.client, 17, 0, 0), 0);
    EXPECT_EQ(lc.rec.Take(), "OnListInfo 0 17 1 0");
}

TEST(LocalLists, DeleteBookAndCategory) {
    TelmuxRoot root;
    ListClient lc;
    for (int list : {16, 17}) {
        for (const char *category : {"Familie", "Arbeit", "Familie"})
            ASSERT_EQ(ctel_List_WriteReq(&lc.client, list, CTEL_NO_ENTRY, Entry(category).get()),
                      0);
    }
    // The entries have ids 0, 1 and 2 with "Familie" at 0 and 2, so only id 1 is left. Book 255
    // holds the same categories and must keep all three.
    EXPECT_EQ(ctel_List_DelCategory(&lc.client, 16, "Familie", 0), 0);
    EXPECT_EQ(Count(0), 1);
    EXPECT_TRUE(Exists(0, 1));
    EXPECT_EQ(Count(255), 3);
    EXPECT_EQ(ctel_List_DelBook(&lc.client, 17, 0, 0), 0);
    EXPECT_EQ(Count(255), 0);
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(ctel_List_DelCategory(&lc.client, 16, nullptr, 0), CTEL_ERR_INVALID);
}

TEST(LocalLists, NoMemoryIsNotReported) {
    TelmuxRoot root;
    ListClient lc;
    // Built before the sweep, so that its own allocations are not among those made to fail, and
    // used again by each run.
    Tree tree = Entry();
    long runs = libctel::test::SweepAllocations(
        [&] { return ctel_List_WriteReq(&lc.client, 16, CTEL_NO_ENTRY, tree.get()); },
        [&](long n, int32_t result) {
            EXPECT_EQ(result, CTEL_ERR_NOMEM) << "allocation " << n;
            EXPECT_EQ(lc.rec.Take(), "") << "allocation " << n;
            EXPECT_EQ(Count(0), 0);
        });
    EXPECT_GT(runs, 1);
    // One report, from the run that succeeded. Its id 0 shows that the failed runs used up no id.
    EXPECT_EQ(lc.rec.Take(), "OnListWrite 0 16 0");
}

}  // namespace
