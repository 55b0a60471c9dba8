// The phone book under faults: stored texts that Mini-XML cannot load, and
// every store operation with each of its allocations failing in turn
// (those the writing and reading sweeps of the phone-book tests leave out).
#include <mxml.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/client.h"
#include "ctel.h"
#include "pbstore.h"
#include "phonebook/local_lists.h"
#include "support/recorder.h"
#include "support/telmux_root.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

struct TreeDeleter {
    void operator()(mxml_node_t *node) const { mxmlDelete(node); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

Tree Entry(const char *category) {
    Tree tree(mxmlNewElement(nullptr, "entry"));
    mxmlElementSetAttr(tree.get(), "category", category);
    mxmlNewOpaque(mxmlNewElement(tree.get(), "name"), "M\xC3\xBCller");
    return tree;
}

uint16_t Put(uint16_t book, const char *text) {
    int32_t id = -1;
    EXPECT_EQ(pb_write_entry_latin1(book, &id, text), PB_OK) << text;
    return static_cast<uint16_t>(id);
}

uint16_t Count(uint16_t book) {
    uint16_t counts[2] = {0, 0};
    EXPECT_EQ(pb_get_num_entries(book, counts, 0, 0), PB_OK);
    return counts[1];
}

void Quiet(const char *) {}

// Texts the store takes (their root start tag reads) but Mini-XML refuses
// after it has built part of the tree: a failed read must leak nothing
// (LeakSanitizer) and give no tree.
TEST(PhoneBookFaults, StoredTextsMiniXmlCannotLoadLeakNothing) {
    TelmuxRoot root;
    mxmlSetErrorCallback(Quiet);
    const char *texts[] = {
        "<entry name=\"&bogus;\"/>",
        "<entry a=\"1\" a=\"2\"><name>x</name></entry>",
        "<entry a=\"&#0;\"/>",
        "<entry a=\"&\"></entry>",
        "<?xml version=\"1.0\"?><entry a=\"&zz;\"/>",
        // Text behind the root, then a tag that cannot be read.
        "<entry>x</entry>tail\xBD<\xBD",
        // A second root node.
        "<entry/><entry/>",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const uint16_t id = Put(3, text);
        mxml_node_t *tree = reinterpret_cast<mxml_node_t *>(0x1);
        EXPECT_EQ(ctel_Book_EntryReq(3, id, &tree, 0), CTEL_ERR_FORMAT);
        EXPECT_EQ(tree, nullptr);
    }
    mxmlSetErrorCallback(nullptr);

    // A text that loads keeps the shape mxmlLoadString gives it: the
    // declaration is the parent of the entry.
    const uint16_t id = Put(3, "<?xml version=\"1.0\"?><entry><name>M\xFCller</name></entry>");
    mxml_node_t *raw = nullptr;
    ASSERT_EQ(ctel_Book_EntryReq(3, id, &raw, 0), 0);
    Tree tree(raw);
    EXPECT_STREQ(mxmlGetElement(tree.get()), "?xml version=\"1.0\"?");
    mxml_node_t *entry = mxmlGetFirstChild(tree.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(mxmlGetElement(entry), "entry");
    mxml_node_t *name =
        mxmlFindElement(tree.get(), tree.get(), "name", nullptr, nullptr, MXML_DESCEND);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(mxmlGetOpaque(mxmlGetFirstChild(name)), "M\xC3\xBCller");
}

// One store operation run with allocation 1, 2, ... failing: setup runs
// with nothing failing; a failing run must give CTEL_ERR_NOMEM (or what
// failing allows) and change nothing; the run that needs no failure gives
// the operation's result.
struct StoreOp {
    const char *name;
    std::function<void()> setup;
    std::function<int32_t()> op;
    int32_t result;
    std::function<std::string()> state;  // what a failure must leave alone
};

TEST(PhoneBookFaults, EveryStoreOperationSurvivesEveryAllocationFailure) {
    TelmuxRoot root;
    Recorder rec;
    ctel_Client client{};
    client.handlers = rec.Table();
    client.context = rec.Context();
    client.userId = 9;

    uint16_t id = 0;
    auto counts = [] {
        return std::to_string(Count(0)) + " " + std::to_string(Count(9)) + " " +
               std::to_string(Count(255));
    };
    auto fresh = [&] {
        ASSERT_EQ(pb_delete_all_entries(0, 0, 0, 0), PB_OK);
        ASSERT_EQ(pb_delete_all_entries(9, 0, 0, 0), PB_OK);
        ASSERT_EQ(pb_delete_all_entries(255, 0, 0, 0), PB_OK);
        id = Put(9, "<entry category=\"Familie\"><name>A</name></entry>");
        Put(9, "<entry category=\"Arbeit\"><name>B</name></entry>");
        Put(0, "<entry category=\"Familie\"/>");
        Put(255, "<entry category=\"Gr&#xFC;n\"/>");
        rec.Take();
    };
    Tree tree = Entry("Gr\xC3\xBCn");

    const StoreOp ops[] = {
        {"InfoReq", fresh, [] { return ctel_Book_InfoReq(9, 0, 0, 0); }, 2, counts},
        {"RemoveReq", fresh, [&] { return ctel_Book_RemoveReq(9, id, 0, 0); }, 0, counts},
        {"WriteReq replacing", fresh,
         [&] {
             uint16_t same = id;
             return ctel_Book_WriteReq(9, &same, tree.get(), 0);
         },
         0,
         [&] {
             char *text = nullptr;
             pb_read_entry_latin1(9, id, &text, 0);
             std::string s = text == nullptr ? "none" : text;
             pb_free_buffer(text);
             return s;
         }},
        {"WriteReq deleting", fresh,
         [&] {
             uint16_t same = id;
             return ctel_Book_WriteReq(9, &same, nullptr, 0);
         },
         0, counts},
        {"DelCategory", fresh, [] { return ctel_Book_DelCategory(9, "Familie", nullptr, 0); }, 0,
         counts},
        {"DelCategory by reference", fresh,
         [] { return ctel_Book_DelCategory(255, "Gr\xFCn", nullptr, 0); }, 0, counts},
        {"DelBook", fresh, [] { return ctel_Book_DelBook(9, 0, 0, 0); }, 0, counts},
        {"Lock", [] { pb_unlock(9, 0, 0, 0); }, [] { return ctel_Book_Lock(9, 0, 0, 0); }, 0,
         [] { return std::string(); }},
        {"Unlock", [] { pb_lock(9, 0, 0, 0); }, [] { return ctel_Book_Unlock(9, 0, 0, 0); }, 0,
         [] { return std::string(); }},
        {"local list info", fresh, [&] { return LocalListInfo(client, 17, 0, 0); }, 0,
         [&] { return rec.Take(); }},
        {"local list write", fresh,
         [&] { return ctel_List_WriteReq(&client, 16, CTEL_NO_ENTRY, tree.get()); }, 0,
         [&] { return counts() + rec.Take(); }},
        {"local list delete book", fresh, [&] { return ctel_List_DelBook(&client, 17, 0, 0); }, 0,
         counts},
        {"local list delete category", fresh,
         [&] { return ctel_List_DelCategory(&client, 16, "Familie", 0); }, 0, counts},
    };
    for (const StoreOp &o : ops) {
        SCOPED_TRACE(o.name);
        for (long n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            o.setup();
            const std::string before = o.state();
            AllocFailAt(n);
            const int32_t r = o.op();
            const long used = AllocCount();
            AllocReset();
            if (used < n) {
                EXPECT_EQ(r, o.result);
                break;
            }
            EXPECT_EQ(r, CTEL_ERR_NOMEM);
            EXPECT_EQ(o.state(), before);
            ASSERT_LT(n, 100);
        }
    }
    pb_unlock(9, 0, 0, 0);
}

}  // namespace
}  // namespace libctel::test
