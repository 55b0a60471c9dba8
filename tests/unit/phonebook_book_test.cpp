// ctel_Book_*: entries as Mini-XML trees over the real store.
#include <mxml.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ctel.h"
#include "pbstore.h"
#include "phonebook/book.h"
#include "support/telmux_root.h"
#include "testing/alloc_hook.h"

namespace {

using libctel::test::TelmuxRoot;

// Deleting the root frees the whole tree below it, so a Tree must own a root and never a node
// inside another tree.
struct TreeDeleter {
    void operator()(mxml_node_t *node) const { mxmlDelete(node); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

// <entry category="Familie"><name>Müller</name><number>0301234567</number></entry>
Tree Entry(const char *name = "M\xC3\xBCller", const char *category = "Familie") {
    mxml_node_t *entry = mxmlNewElement(nullptr, "entry");
    // A null category leaves the attribute out altogether, which is not the same as an empty one.
    if (category != nullptr) mxmlElementSetAttr(entry, "category", category);
    // Opaque nodes keep their text as one string, blanks included, where text nodes would split it
    // into words.
    mxmlNewOpaque(mxmlNewElement(entry, "name"), name);
    mxmlNewOpaque(mxmlNewElement(entry, "number"), "0301234567");
    return Tree(entry);
}

// The opaque text of the first element `element` in tree, or "(none)".
std::string TextOf(mxml_node_t *tree, const char *element) {
    mxml_node_t *node = mxmlFindElement(tree, tree, element, nullptr, nullptr, MXML_DESCEND);
    const char *text = node != nullptr ? mxmlGetOpaque(node) : nullptr;
    return text != nullptr ? text : "(none)";
}

// The entry text as stored, or "(result N)".
std::string Stored(uint16_t book, uint16_t id) {
    char *text = nullptr;
    uint32_t r = pb_read_entry_latin1(book, id, &text, 0);
    std::string out = r == PB_OK ? text : "(result " + std::to_string(r) + ")";
    pb_free_buffer(text);
    return out;
}

// Puts text into the store as it is, without the library; its id.
uint16_t Put(uint16_t book, const std::string &text) {
    int32_t id = -1;
    // The store only checks the root's start tag, so this also accepts texts that Mini-XML cannot
    // parse, which several tests rely on.
    EXPECT_EQ(pb_write_entry_latin1(book, &id, text.c_str()), PB_OK) << text;
    return static_cast<uint16_t>(id);
}

// Reads an entry; the result, with the tree in *tree.
int32_t Load(uint16_t book, uint16_t id, Tree *tree) {
    // The start value is not null, so a failing call that leaves the pointer alone is noticed
    // below.
    mxml_node_t *raw = reinterpret_cast<mxml_node_t *>(1);
    int32_t r = ctel_Book_EntryReq(book, id, &raw, 0);
    // The tree read before is deleted here, so a test can load into the same Tree again and again.
    tree->reset(raw);
    if (r != 0) {
        EXPECT_EQ(raw, nullptr) << "result " << r;
    }
    return r;
}

TEST(PhoneBook, StoreResultMap) {
    // One element for each store result from 0 to 11. Results from 12 on have none and become
    // CTEL_ERR_FAILED.
    static_assert(libctel::StoreResultMap.size() == 12);
    struct Case {
        uint32_t store;
        int32_t library;
    } cases[] = {
        {0, 0},
        {1, CTEL_ERR_FAILED},
        {2, CTEL_ERR_INVALID},
        {3, CTEL_ERR_06},
        {4, CTEL_ERR_0C},
        {5, CTEL_ERR_0A},
        {6, CTEL_ERR_FORMAT},
        {7, CTEL_ERR_NOMEM},
        {8, CTEL_ERR_0C},
        {9, CTEL_ERR_05},
        {10, CTEL_ERR_FORMAT},
        {11, CTEL_ERR_NOTFOUND},
        {12, CTEL_ERR_FAILED},
        {200, CTEL_ERR_FAILED},
        {0x80000000u, CTEL_ERR_FAILED},
        {0xffffffffu, CTEL_ERR_FAILED},
    };
    // 12 is the first value past the end of the map. The last two cases have the top bit set and
    // would be negative if the code were taken as signed, which must not lead to an index in front
    // of the map.
    for (const Case &c : cases) EXPECT_EQ(libctel::MapStoreResult(c.store), c.library) << c.store;
    // The store's own codes, one by one.
    EXPECT_EQ(libctel::MapStoreResult(PB_ERR_LOCKED), CTEL_ERR_06);
    // A full book and a full disk give the caller the same library result.
    EXPECT_EQ(libctel::MapStoreResult(PB_ERR_BOOK_FULL), CTEL_ERR_0C);
    EXPECT_EQ(libctel::MapStoreResult(PB_ERR_NOSPACE), CTEL_ERR_0C);
    EXPECT_EQ(libctel::MapStoreResult(PB_ERR_BUSY), CTEL_ERR_0A);
    EXPECT_EQ(libctel::MapStoreResult(PB_ERR_NOT_LOCKED), CTEL_ERR_05);
    EXPECT_EQ(libctel::MapStoreResult(PB_ERR_DAMAGED), CTEL_ERR_FORMAT);
}

TEST(PhoneBook, StoreFailuresReachTheCaller) {
    TelmuxRoot root;
    Tree tree;
    EXPECT_EQ(Load(3, 0, &tree), CTEL_ERR_NOTFOUND);
    EXPECT_EQ(Load(3, CTEL_NO_ENTRY, &tree), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Book_RemoveReq(3, 0, 0, 0), CTEL_ERR_NOTFOUND);
    EXPECT_EQ(ctel_Book_Unlock(3, 0, 0, 0), CTEL_ERR_05);
    // 0x80 is no known flag; the store refuses it, and no lock is taken.
    EXPECT_EQ(ctel_Book_Lock(3, 0, 0x80, 0), CTEL_ERR_INVALID);
    uint16_t missing = 5;
    EXPECT_EQ(ctel_Book_WriteReq(3, &missing, Entry().get(), 0), CTEL_ERR_NOTFOUND);
    // An update of an entry that does not exist is not turned into an insert, and the caller's id
    // stays 5.
    EXPECT_EQ(missing, 5);
    EXPECT_EQ(ctel_Book_DelCategory(3, nullptr, nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Book_Lock(3, 0, CTEL_BOOK_LOCK_READERS, 0), 0);
    EXPECT_EQ(ctel_Book_Unlock(3, 0, 0, 0), 0);
}

TEST(PhoneBook, WriteReadUpdateDelete) {
    TelmuxRoot root;
    // CTEL_NO_ENTRY asks for a new entry, and the call puts the new id in its place.
    uint16_t id = CTEL_NO_ENTRY;
    ASSERT_EQ(ctel_Book_WriteReq(4, &id, Entry().get(), 0), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(
        Stored(4, 0),
        "<entry category=\"Familie\"><name>M\xFCller</name><number>0301234567</number></entry>");

    Tree tree;
    ASSERT_EQ(Load(4, 0, &tree), 0);
    EXPECT_EQ(TextOf(tree.get(), "name"), "M\xC3\xBCller");
    EXPECT_STREQ(mxmlElementGetAttr(tree.get(), "category"), "Familie");

    // The text is changed in the loaded tree itself, so writing that tree back also covers what
    // reading made of the entry.
    mxmlSetOpaque(mxmlGetFirstChild(mxmlFindElement(tree.get(), tree.get(), "name", nullptr,
                                                    nullptr, MXML_DESCEND)),
                  "Gro\xC3\x9F");
    ASSERT_EQ(ctel_Book_WriteReq(4, &id, tree.get(), 0), 0);
    EXPECT_EQ(id, 0);
    // Still one entry: the id was 0, so the second write replaced the first.
    EXPECT_EQ(ctel_Book_InfoReq(4, 0, 0, 0), 1);
    ASSERT_EQ(Load(4, 0, &tree), 0);
    EXPECT_EQ(TextOf(tree.get(), "name"), "Gro\xC3\x9F");

    uint16_t second = CTEL_NO_ENTRY;
    ASSERT_EQ(ctel_Book_WriteReq(4, &second, Entry("Meier").get(), 0), 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(ctel_Book_InfoReq(4, 0, 0, 0), 2);

    // A null tree deletes.
    ASSERT_EQ(ctel_Book_WriteReq(4, &id, nullptr, 0), 0);
    EXPECT_EQ(Load(4, 0, &tree), CTEL_ERR_NOTFOUND);
    ASSERT_EQ(ctel_Book_RemoveReq(4, second, 0, 0), 0);
    EXPECT_EQ(ctel_Book_InfoReq(4, 0, 0, 0), 0);
}

TEST(PhoneBook, StoredFormIsOneLineWithoutFinalNewline) {
    TelmuxRoot root;
    Tree tree(mxmlNewElement(nullptr, "entry"));
    // With values of 30 characters the start tag is far longer than Mini-XML's default wrap
    // margin, so it would be broken over several lines if the library did not prevent it.
    const std::string value(30, 'v');
    for (const char *attr : {"first", "second", "third", "fourth"})
        mxmlElementSetAttr(tree.get(), attr, value.c_str());
    // Whitespace-separated text nodes, as Mini-XML's text callback makes them.
    mxml_node_t *note = mxmlNewElement(tree.get(), "note");
    // The second argument says whether a space goes in front: none before the first word, one
    // before each of the 20 others. Mini-XML could also wrap at these spaces.
    mxmlNewText(note, 0, "one");
    for (int i = 0; i < 20; ++i) mxmlNewText(note, 1, "word");
    uint16_t id = CTEL_NO_ENTRY;
    ASSERT_EQ(ctel_Book_WriteReq(0, &id, tree.get(), 0), 0);

    std::string words = "one";
    for (int i = 0; i < 20; ++i) words += " word";
    EXPECT_EQ(Stored(0, id), "<entry first=\"" + value + "\" second=\"" + value + "\" third=\"" +
                                 value + "\" fourth=\"" + value + "\"><note>" + words +
                                 "</note></entry>");

    // The calling thread's wrap margin is Mini-XML's default again.
    char *saved = mxmlSaveAllocString(tree.get(), MXML_NO_CALLBACK);
    ASSERT_NE(saved, nullptr);
    // A line break in front of the third attribute shows that wrapping is on again for this
    // thread.
    EXPECT_NE(std::string(saved).find("\"\nthird"), std::string::npos) << saved;
    // The string from mxmlSaveAllocString belongs to the caller.
    free(saved);

    // A tree with a declaration in front: the newline after the last element goes too.
    Tree declared(mxmlNewXML("1.0"));
    mxmlNewElement(declared.get(), "entry");
    // The id still names the entry written above, so this replaces it.
    ASSERT_EQ(ctel_Book_WriteReq(0, &id, declared.get(), 0), 0);
    EXPECT_EQ(Stored(0, id), "<?xml version=\"1.0\" encoding=\"utf-8\"?><entry />");
}

TEST(PhoneBook, Latin1EntrySurvivesReadAndWrite) {
    TelmuxRoot root;
    std::string latin1;
    // These are the 96 characters from 0xA0 to 0xFF; the control characters from 0x80 to 0x9F are
    // left out.
    for (int c = 0xA0; c < 0x100; ++c) latin1 += static_cast<char>(c);
    // An entry in the stored form, as another writer could have put it.
    const std::string text = "<entry category=\"Gr\xFC\xDF"
                             "e\" note=\"" +
                             latin1 +
                             " &amp;&lt;&gt;&quot;\"><name>M\xFCller &#x20AC;</name><text>" +
                             latin1 + "\t\r\n&amp;</text><empty /></entry>";
    // The text is already in the form the library writes, such as a blank in <empty /> and
    // upper-case hex references, because the check at the end compares it byte for byte.
    uint16_t id = Put(5, text);
    Tree tree;
    ASSERT_EQ(Load(5, id, &tree), 0);
    // The reference is decoded on reading: &#x20AC; becomes the three UTF-8 bytes E2 82 AC.
    EXPECT_EQ(TextOf(tree.get(), "name"), "M\xC3\xBCller \xE2\x82\xAC");
    ASSERT_EQ(ctel_Book_WriteReq(5, &id, tree.get(), 0), 0);
    // On the way back the character has no place in Latin-1 and becomes the same reference again,
    // while the umlauts become single bytes.
    EXPECT_EQ(Stored(5, id), text);
}

TEST(PhoneBook, UmlautsInStoredTextAreRead) {
    TelmuxRoot root;
    // Mini-XML alone reads these as an empty element or not at all.
    Tree tree;
    // In Latin-1 the umlaut is the single byte FC, which is not valid UTF-8, so the text has to be
    // converted before Mini-XML parses it.
    ASSERT_EQ(Load(6, Put(6, "<entry>M\xFCller</entry>"), &tree), 0);
    EXPECT_STREQ(mxmlGetOpaque(tree.get()), "M\xC3\xBCller");
    ASSERT_EQ(Load(6, Put(6, "<entry name=\"M\xFCller\"/>"), &tree), 0);
    EXPECT_STREQ(mxmlElementGetAttr(tree.get(), "name"), "M\xC3\xBCller");
}

TEST(PhoneBook, CharactersBeyondLatin1AreStoredAsReferences) {
    TelmuxRoot root;
    Tree tree = Entry("\xE2\x82\xAC"
                      "uro \xF0\x9F\x98\x80",
                      "\xC5\x81\xC3\xB3"
                      "d\xC5\xBA");
    uint16_t id = CTEL_NO_ENTRY;
    ASSERT_EQ(ctel_Book_WriteReq(7, &id, tree.get(), 0), 0);
    // In the category only U+0141 and U+017A become references; U+00F3 lies within Latin-1 and is
    // stored as the byte F3. The literal is split because the d after it is a hex digit.
    EXPECT_EQ(Stored(7, id), "<entry category=\"&#x141;\xF3"
                             "d&#x17A;\"><name>&#x20AC;uro &#x1F600;</name>"
                             "<number>0301234567</number></entry>");
    Tree back;
    ASSERT_EQ(Load(7, id, &back), 0);
    EXPECT_EQ(TextOf(back.get(), "name"), "\xE2\x82\xAC"
                                          "uro \xF0\x9F\x98\x80");
    EXPECT_STREQ(mxmlElementGetAttr(back.get(), "category"), "\xC5\x81\xC3\xB3"
                                                             "d\xC5\xBA");
}

// Trees that cannot be stored: those that cannot be Latin-1 text, and those
// whose saved text would read back as another tree, or not at all
// (Mini-XML writes names and the content of comments, CDATA sections and
// declarations as they are). Nothing of them is stored, neither as a new
// entry nor over an existing one.
TEST(PhoneBook, TreesThatCannotBeStoredWriteNothing) {
    TelmuxRoot root;
    // A Tree can only be moved, so the cases are pushed one by one; an initializer list would have
    // to copy them.
    struct Case {
        const char *what;
        Tree tree;
    };
    std::vector<Case> cases;
    // Each builder starts from a valid entry and adds one bad node or attribute, so the refusal
    // can only come from that addition.
    auto add = [&](const char *what, auto build) {
        Tree tree = Entry();
        build(tree.get());
        cases.push_back({what, std::move(tree)});
    };
    cases.push_back({"root name beyond Latin-1", Tree(mxmlNewElement(nullptr, "\xE2\x82\xAC"))});
    // Here FC stands alone in a string that has to be UTF-8, so there is no character to convert.
    cases.push_back({"text that is not UTF-8", Entry("M\xFCller")});
    cases.push_back({"control character", Entry("a\x01")});
    add("comment beyond Latin-1", [](mxml_node_t *e) { mxmlNewElement(e, "!-- \xE2\x82\xAC --"); });
    // The first three characters would close the section, and the rest would be read back as a
    // real element.
    add("CDATA ending early", [](mxml_node_t *e) { mxmlNewCDATA(e, "]]><injected attr=\"1\"/>"); });
    add("space and > in a name", [](mxml_node_t *e) { mxmlNewElement(e, "e n>x"); });
    // Mini-XML would write the name as it is, and the reference in it is not allowed in a name.
    add("reference in a name", [](mxml_node_t *e) { mxmlNewElement(e, "a&quot;b"); });
    add("name from a digit", [](mxml_node_t *e) { mxmlNewElement(e, "1st"); });
    add("empty name", [](mxml_node_t *e) { mxmlNewElement(e, ""); });
    add("attribute name with =", [](mxml_node_t *e) { mxmlElementSetAttr(e, "a=\"b", "1"); });
    add("attribute name with space", [](mxml_node_t *e) { mxmlElementSetAttr(e, "a b", "1"); });
    // XML does not allow -- inside a comment, nor a comment whose content ends in a hyphen, as in
    // the next case.
    add("comment holding --", [](mxml_node_t *e) { mxmlNewElement(e, "!-- a -- b --"); });
    add("comment ending in -", [](mxml_node_t *e) { mxmlNewElement(e, "!-- a ---"); });
    add("comment not closed", [](mxml_node_t *e) { mxmlNewElement(e, "!-- a"); });
    add("comment with an attribute",
        [](mxml_node_t *e) { mxmlElementSetAttr(mxmlNewElement(e, "!-- a --"), "x", "1"); });
    // The ?> in the middle would end the instruction early and leave <b/ to be read as markup.
    add("instruction holding ?>", [](mxml_node_t *e) { mxmlNewElement(e, "?pi a?><b/?"); });
    add("declaration holding >", [](mxml_node_t *e) { mxmlNewElement(e, "!DOCTYPE x><y"); });
    cases.push_back({"bad root name", Tree(mxmlNewElement(nullptr, "entry list"))});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t id = CTEL_NO_ENTRY;
        // The first try is for a new entry, and the id must stay CTEL_NO_ENTRY.
        EXPECT_EQ(ctel_Book_WriteReq(8, &id, c.tree.get(), 0), CTEL_ERR_FORMAT);
        EXPECT_EQ(id, CTEL_NO_ENTRY);
        // An existing entry is not overwritten either.
        uint16_t existing = Put(9, "<entry />");
        // The second try is an update, which could destroy data if the old text were dropped
        // before the new one is checked.
        EXPECT_EQ(ctel_Book_WriteReq(9, &existing, c.tree.get(), 0), CTEL_ERR_FORMAT);
        EXPECT_EQ(Stored(9, existing), "<entry />");
    }
    // Book 8 saw only the refused inserts, so it must be empty.
    EXPECT_EQ(ctel_Book_InfoReq(8, 0, 0, 0), 0);
}

// Markup that does read back as written is stored, exactly.
TEST(PhoneBook, DeclarationsCommentsAndCdataAreStored) {
    TelmuxRoot root;
    Tree tree(mxmlNewXML("1.0"));
    mxmlNewElement(tree.get(), "!DOCTYPE entry");
    mxml_node_t *entry = mxmlNewElement(tree.get(), "pb:entry");
    // Attribute values, unlike names, may hold any of these characters, because they are escaped
    // when the tree is saved.
    mxmlElementSetAttr(entry, "x-kind.1", "a\"<>&b");
    mxmlNewElement(entry, "!-- a - b --");
    // The blank between ]] and ]> keeps the section open, so this is valid although it comes close
    // to the closing mark.
    mxmlNewCDATA(entry, "<b>]] ]>");
    // The name uses characters that are valid in XML names and fit Latin-1, so C3 A4 is stored as
    // E4 and C2 B7 as B7. In opaque text ]]> does no harm, since the > is escaped.
    mxmlNewOpaque(mxmlNewElement(entry, "n\xC3\xA4me_\xC2\xB7"), "]]> --");
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE entry><pb:entry "
                             "x-kind.1=\"a&quot;&lt;&gt;&amp;b\"><!-- a - b --><![CDATA[<b>]] ]>]]>"
                             "<n\xE4me_\xB7>]]&gt; --</n\xE4me_\xB7></pb:entry>";
    uint16_t id = CTEL_NO_ENTRY;
    ASSERT_EQ(ctel_Book_WriteReq(10, &id, tree.get(), 0), 0);
    EXPECT_EQ(Stored(10, id), text);
    Tree back;
    ASSERT_EQ(Load(10, id, &back), 0);
    // Reading the entry and writing it again must give the same bytes, which shows that comment,
    // CDATA section and declaration survive as what they are.
    ASSERT_EQ(ctel_Book_WriteReq(10, &id, back.get(), 0), 0);
    EXPECT_EQ(Stored(10, id), text);
}

// The library writes nothing on stderr: Mini-XML's messages are caught
// while it works, and Mini-XML's own default is back afterwards.
TEST(PhoneBook, MiniXmlMessagesStayOffStderr) {
    TelmuxRoot root;
    std::FILE *capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Anything still buffered has to go to the real stderr first, or it would be counted as output
    // of the library.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);

    Tree tree;
    EXPECT_EQ(Load(11, Put(11, "<entry><name>X"), &tree), CTEL_ERR_FORMAT);
    EXPECT_EQ(Load(11, Put(11, "<entry>x</entr>"), &tree), CTEL_ERR_FORMAT);
    Tree bad = Entry();
    mxmlNewElement(bad.get(), "e n>x");
    uint16_t id = CTEL_NO_ENTRY;
    EXPECT_EQ(ctel_Book_WriteReq(11, &id, bad.get(), 0), CTEL_ERR_FORMAT);
    std::fflush(stderr);
    // Descriptor 2 and the temporary file share one file position after dup2, so this position is
    // the number of bytes written to stderr so far.
    const long quiet = std::ftell(capture);
    // Outside the library Mini-XML reports on stderr again.
    EXPECT_EQ(mxmlLoadString(nullptr, "<entry>x</entr>", MXML_OPAQUE_CALLBACK), nullptr);
    std::fflush(stderr);
    // A larger position proves that the capture works, without which a quiet of 0 would mean
    // nothing.
    const long after = std::ftell(capture);

    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(capture);
    // The results are compared only after the real stderr is back and the descriptors are closed.
    EXPECT_EQ(quiet, 0);
    EXPECT_GT(after, 0);
}

// <e>...</e> holding count times the UTF-8 character ch, then tail times 'a'.
Tree Filled(const std::string &ch, std::size_t count, std::size_t tail) {
    std::string text;
    // ch may be several bytes long, so count is a number of characters and not of bytes.
    for (std::size_t i = 0; i < count; ++i) text += ch;
    text += std::string(tail, 'a');
    Tree tree(mxmlNewElement(nullptr, "e"));
    mxmlNewOpaque(tree.get(), text.c_str());
    return tree;
}

TEST(PhoneBook, StoredTextOf65536BytesIsTooBig) {
    TelmuxRoot root;
    // "<e>" + n + "</e>" is n + 7 bytes of Latin-1, n + 8 with the terminator.
    struct Case {
        // With 65527 bytes of content the stored text has 65534, or 65535 with the terminator,
        // which just fits; one more is too big. A euro sign takes 8 bytes as &#x20AC;, so 8190 of
        // them make 65520, and a tail of 7 reaches the same 65527.
        const char *ch;
        std::size_t count;
        std::size_t tail;
        int32_t result;
    } cases[] = {
        {"a", 65528, 0, CTEL_ERR_TOOBIG},
        {"a", 65527, 0, 0},
        {"\xC3\xBC", 65528, 0, CTEL_ERR_TOOBIG},  // twice as long in UTF-8: Latin-1 counts
        {"\xC3\xBC", 65527, 0, 0},
        {"\xE2\x82\xAC", 8190, 8, CTEL_ERR_TOOBIG},  // 8 bytes each as a reference
        {"\xE2\x82\xAC", 8190, 7, 0},
    };
    int written = 0;
    for (const Case &c : cases) {
        uint16_t id = CTEL_NO_ENTRY;
        EXPECT_EQ(ctel_Book_WriteReq(9, &id, Filled(c.ch, c.count, c.tail).get(), 0), c.result)
            << c.count;
        if (c.result == 0) {
            ++written;
            // All accepted cases are built to hit the limit exactly, whichever characters they are
            // made of.
            EXPECT_EQ(Stored(9, id).size() + 1, 65535u);
        } else {
            EXPECT_EQ(id, CTEL_NO_ENTRY);
        }
    }
    // The refused texts added nothing to the book.
    EXPECT_EQ(ctel_Book_InfoReq(9, 0, 0, 0), written);
}

TEST(PhoneBook, UnparsableTextGivesFormatAndNoTree) {
    TelmuxRoot root;
    // An element never closed, a control character and a wrong end tag. Each has a good root start
    // tag, so the store takes it and the failure comes from reading.
    for (const char *text : {"<entry><name>X", "<entry>a\x01</entry>", "<entry>x</entr>"}) {
        Tree tree;
        EXPECT_EQ(Load(10, Put(10, text), &tree), CTEL_ERR_FORMAT) << text;
    }
}

TEST(PhoneBook, NullTreeDeletesAndNeedsAnId) {
    TelmuxRoot root;
    // No store can be made here: whatever reaches it fails with CTEL_ERR_FAILED.
    root.Put("/var", "a file where a directory belongs");
    uint16_t none = CTEL_NO_ENTRY;
    // CTEL_ERR_INVALID, and not CTEL_ERR_FAILED, shows that the missing id is noticed before the
    // store is used.
    EXPECT_EQ(ctel_Book_WriteReq(0, &none, nullptr, 0), CTEL_ERR_INVALID);
    uint16_t id = 3;
    // With an id the call goes on to delete the entry, so here it does reach the unusable store.
    EXPECT_EQ(ctel_Book_WriteReq(0, &id, nullptr, 0), CTEL_ERR_FAILED);
    EXPECT_EQ(ctel_Book_WriteReq(0, nullptr, Entry().get(), 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Book_EntryReq(0, 0, nullptr, 0), CTEL_ERR_INVALID);
}

TEST(PhoneBook, FailingCountIsNoCount) {
    TelmuxRoot root;
    root.Put(PB_DATABASE_PATH, std::string(4096, '\x7f'));
    // The count and the error share the returned value. A damaged file must therefore give the
    // error and not a count of 0, which would look like an empty book.
    EXPECT_EQ(ctel_Book_InfoReq(0, 16, 0, 0), CTEL_ERR_FORMAT);
    TelmuxRoot unusable;
    // With a file in place of the directory the store cannot be made at all, which gives another
    // result than a damaged one.
    unusable.Put("/var", "");
    EXPECT_EQ(ctel_Book_InfoReq(0, 16, 0, 0), CTEL_ERR_FAILED);
}

TEST(PhoneBook, CategoriesAndWholeBooks) {
    TelmuxRoot root;
    for (const char *category : {"Familie", "Arbeit", "Familie"}) {
        uint16_t id = CTEL_NO_ENTRY;
        ASSERT_EQ(ctel_Book_WriteReq(11, &id, Entry("X", category).get(), 0), 0);
    }
    uint16_t id = CTEL_NO_ENTRY;
    ASSERT_EQ(ctel_Book_WriteReq(12, &id, Entry("Y", "Familie").get(), 0), 0);
    // Two of the three entries are in this category, so one stays in book 11. Book 12 has an entry
    // of the same category and must keep it.
    EXPECT_EQ(ctel_Book_DelCategory(11, "Familie", "Familie", 0), 0);
    EXPECT_EQ(ctel_Book_InfoReq(11, 0, 0, 0), 1);
    EXPECT_EQ(ctel_Book_InfoReq(12, 0, 0, 0), 1);
    EXPECT_EQ(ctel_Book_DelBook(11, 0, 0, 0), 0);
    EXPECT_EQ(ctel_Book_InfoReq(11, 0, 0, 0), 0);
    EXPECT_EQ(ctel_Book_InfoReq(12, 0, 0, 0), 1);
}

TEST(PhoneBook, NoMemoryAnywhereLeavesNothingBehind) {
    TelmuxRoot root;
    uint16_t existing = Put(13, "<entry category=\"Familie\"><name>M\xFCller</name></entry>");
    // The tree is built before the sweep, so its own allocations are not among those made to fail.
    Tree tree = Entry();

    uint16_t id = CTEL_NO_ENTRY;
    long runs = libctel::test::SweepAllocations(
        [&] {
            // Set anew for each run, so that the check below sees what this run did to the id.
            id = CTEL_NO_ENTRY;
            return ctel_Book_WriteReq(13, &id, tree.get(), 0);
        },
        [&](long n, int32_t result) {
            EXPECT_EQ(result, CTEL_ERR_NOMEM) << "allocation " << n;
            EXPECT_EQ(id, CTEL_NO_ENTRY);
            // Only the entry put there at the start may exist after a failed run.
            EXPECT_EQ(ctel_Book_InfoReq(13, 0, 0, 0), 1) << "allocation " << n;
        });
    EXPECT_GT(runs, 2);  // the Latin-1 text and the store's category
    // The sweep ends with a run that succeeds, and that one adds the second entry.
    EXPECT_EQ(ctel_Book_InfoReq(13, 0, 0, 0), 2);

    runs = libctel::test::SweepAllocations([&] { return Load(13, existing, &tree); },
                                           [&](long n, int32_t result) {
                                               EXPECT_EQ(result, CTEL_ERR_NOMEM)
                                                   << "allocation " << n;
                                               // Load hands over null on failure, so the tree built
                                               // above is gone after the first failing run.
                                               EXPECT_EQ(tree, nullptr);
                                           });
    EXPECT_GT(runs, 2);  // the store's copy and the UTF-8 text
    // The last run had all its memory, so the tree now holds the entry from the store.
    EXPECT_EQ(TextOf(tree.get(), "name"), "M\xC3\xBCller");
}

}  // namespace
