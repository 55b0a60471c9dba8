// The phone-book store stand-in in one process: the database file, entry
// ids, texts, categories, results and locks held by the caller itself.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pbstore.h"
#include "support/telmux_root.h"

namespace {

using libctel::test::TelmuxRoot;

// The text of an entry, or "" with the store's result in *result.
std::string Read(uint16_t book, uint16_t id, uint32_t *result = nullptr) {
    char *text = nullptr;
    uint32_t r = pb_read_entry_latin1(book, id, &text, 0);
    if (result != nullptr) *result = r;
    std::string out = text != nullptr ? text : "";
    if (r != PB_OK) {
        // A failed read must set the pointer to null, so a caller can free it without looking at
        // the result.
        EXPECT_EQ(text, nullptr);
    }
    pb_free_buffer(text);
    return out;
}

// Writes a new entry; its id, or -1.
int32_t Add(uint16_t book, const std::string &text) {
    int32_t id = -1;
    return pb_write_entry_latin1(book, &id, text.c_str()) == PB_OK ? id : -1;
}

uint16_t Count(uint16_t book) {
    // The odd start values make a call that reports success without filling in the numbers show up
    // in the comparison.
    uint16_t counts[2] = {0xdead, 0xdead};
    EXPECT_EQ(pb_get_num_entries(book, counts, 0, 0), PB_OK);
    return counts[1];
}

uint16_t Changes(uint16_t book) {
    uint16_t counts[2] = {0xdead, 0xdead};
    EXPECT_EQ(pb_get_num_entries(book, counts, 0, 0), PB_OK);
    // The first number is the book's change counter; ChangeCounterCountsChangesOnly shows what
    // moves it.
    return counts[0];
}

mode_t Mode(const std::string &path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission and special bits. A path that does not
    // exist gives 0, which the tests use to check that there is no file yet.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PbStore, MadeOnFirstUseOwnerOnly) {
    TelmuxRoot root;
    const std::string db = root.Resolve(PB_DATABASE_PATH);
    EXPECT_EQ(Mode(db), 0u);
    EXPECT_EQ(Count(3), 0);  // a count is enough to make the store
    EXPECT_EQ(Mode(db), 0600u);
    EXPECT_EQ(Mode(root.Resolve("/var")), 0700u);
    EXPECT_EQ(Mode(root.Resolve("/var/lib")), 0700u);
    EXPECT_EQ(Mode(root.Resolve("/var/lib/telmux")), 0700u);
    // The -wal and -shm files belong to SQLite's write-ahead log. A write comes first so that both
    // are there to be looked at.
    ASSERT_GE(Add(3, "<e/>"), 0);
    EXPECT_EQ(Mode(db + "-wal"), 0600u);
    EXPECT_EQ(Mode(db + "-shm"), 0600u);
}

TEST(PbStore, ExistingDirectoriesKeepTheirMode) {
    TelmuxRoot root;
    ASSERT_EQ(mkdir(root.Resolve("/var").c_str(), 0755), 0);
    // The umask can take bits away from the mode given to mkdir, while chmod sets exactly 0755.
    ASSERT_EQ(chmod(root.Resolve("/var").c_str(), 0755), 0);
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(Mode(root.Resolve("/var")), 0755u);
    // Only the directories that the store makes itself get 0700, even below one with a wider mode.
    EXPECT_EQ(Mode(root.Resolve("/var/lib")), 0700u);
}

TEST(PbStore, WriteReadUpdateDelete) {
    TelmuxRoot root;
    const std::string first = "<entry><name>M\xFCller</name></entry>";
    // The literal is split after \xDF because the e that follows is a hex digit and would be read
    // as part of the escape.
    const std::string second = "<entry><name>Stra\xDF"
                               "e</name><number>0301</number></entry>";
    int32_t id = Add(7, first);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(Read(7, 0), first);
    EXPECT_EQ(Count(7), 1);

    // The id is passed by pointer and may be overwritten, so the update works on a copy that can
    // be compared with the original.
    int32_t same = id;
    ASSERT_EQ(pb_write_entry_latin1(7, &same, second.c_str()), PB_OK);
    EXPECT_EQ(same, id);
    EXPECT_EQ(Read(7, 0), second);
    EXPECT_EQ(Count(7), 1);

    ASSERT_EQ(pb_delete_entry(7, 0, 0, 0), PB_OK);
    uint32_t r = 0;
    EXPECT_EQ(Read(7, 0, &r), "");
    EXPECT_EQ(r, PB_ERR_NOT_FOUND);
    // Deleting is not idempotent in its result: the second call reports that the entry is gone.
    EXPECT_EQ(pb_delete_entry(7, 0, 0, 0), PB_ERR_NOT_FOUND);
    EXPECT_EQ(Count(7), 0);

    // Writing an id that does not exist does not make it, and leaves the id.
    int32_t missing = 40;
    EXPECT_EQ(pb_write_entry_latin1(7, &missing, first.c_str()), PB_ERR_NOT_FOUND);
    EXPECT_EQ(missing, 40);
    EXPECT_EQ(Count(7), 0);
}

TEST(PbStore, BooksAreSeparate) {
    TelmuxRoot root;
    ASSERT_EQ(Add(0, "<a/>"), 0);
    ASSERT_EQ(Add(255, "<b/>"), 0);
    // Cut to eight bits, 0xffff would be 255, so these two books also show that the whole 16-bit
    // number counts. Each book starts with id 0 of its own.
    ASSERT_EQ(Add(0xffff, "<c/>"), 0);
    EXPECT_EQ(Read(0, 0), "<a/>");
    EXPECT_EQ(Read(255, 0), "<b/>");
    EXPECT_EQ(Read(0xffff, 0), "<c/>");
    ASSERT_EQ(pb_delete_all_entries(0, 0, 0, 0), PB_OK);
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(Count(255), 1);
    EXPECT_EQ(Count(0xffff), 1);
}

TEST(PbStore, TextsAreKeptByteForByte) {
    TelmuxRoot root;
    // Every byte but NUL, quotes and SQL included.
    std::string text = "<e q=\"'); DROP TABLE entries; --\">";
    // NUL is left out because it would end the C string. The bytes follow a complete start tag,
    // and the store does not check what comes after that.
    for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
    text += "</e>";
    int32_t id = Add(1, text);
    ASSERT_GE(id, 0);
    EXPECT_EQ(Read(1, static_cast<uint16_t>(id)), text);
    EXPECT_EQ(Count(1), 1);
}

TEST(PbStore, NewIdsAreFreshAndOthersNeverMove) {
    TelmuxRoot root;
    EXPECT_EQ(Add(2, "<e n=\"0\"/>"), 0);
    EXPECT_EQ(Add(2, "<e n=\"1\"/>"), 1);
    EXPECT_EQ(Add(2, "<e n=\"2\"/>"), 2);
    ASSERT_EQ(pb_delete_entry(2, 1, 0, 0), PB_OK);
    // A deleted id is not handed out again at once.
    EXPECT_EQ(Add(2, "<e n=\"3\"/>"), 3);
    ASSERT_EQ(pb_delete_all_entries(2, 0, 0, 0), PB_OK);
    // Emptying the book does not restart its numbering: ids 0 to 3 were used, so the next one is
    // 4.
    EXPECT_EQ(Add(2, "<e n=\"4\"/>"), 4);
    EXPECT_EQ(Read(2, 4), "<e n=\"4\"/>");
    // Another book counts its own ids.
    EXPECT_EQ(Add(9, "<e/>"), 0);
}

// Fills book with the given ids in one transaction, straight in the
// database file, and sets the id the store tries first for a new entry.
void Fill(const TelmuxRoot &root, uint16_t book, const std::vector<int> &ids, int nextId) {
    // ASSERT_* can only stand in a function returning void, and a failure leaves Fill alone; the
    // calling test goes on.
    ASSERT_EQ(Count(book), 0);  // the store has made the file
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root.Resolve(PB_DATABASE_PATH).c_str(), &db), SQLITE_OK);
    // The store may have the same file open, so this connection waits up to 5000 ms for a lock
    // instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // A transaction of its own for each row would make filling a book with more than 65000 entries
    // very slow.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *insert = nullptr;
    // The blob literal is the text <e/>, which NewIdsSkipTakenIdsAndWrapRound reads back through
    // the store.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO entries VALUES (?1, ?2, NULL, X'3C652F3E')", -1,
                                 &insert, nullptr),
              SQLITE_OK);
    for (int id : ids) {
        sqlite3_bind_int(insert, 1, book);
        sqlite3_bind_int(insert, 2, id);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // A statement that has been stepped must be reset before it can take new values and run
        // again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_stmt *books = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "INSERT INTO books VALUES (?1, ?2, 0, ?3)", -1, &books, nullptr),
        SQLITE_OK);
    sqlite3_bind_int(books, 1, book);
    // The row gets the number of ids inserted above, so that it agrees with the entries table.
    sqlite3_bind_int(books, 2, static_cast<int>(ids.size()));
    sqlite3_bind_int(books, 3, nextId);
    ASSERT_EQ(sqlite3_step(books), SQLITE_DONE);
    sqlite3_finalize(books);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Both statements are finalized by now; sqlite3_close refuses a connection that still has open
    // ones.
    sqlite3_close(db);
}

TEST(PbStore, NewIdsSkipTakenIdsAndWrapRound) {
    TelmuxRoot root;
    // Taken: 0..9, 20..29 and 0xfff0..0xfffe; the store would try 0xfff0 next.
    std::vector<int> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(i);
    for (int i = 20; i < 30; ++i) ids.push_back(i);
    for (int i = 0xfff0; i <= 0xfffe; ++i) ids.push_back(i);
    Fill(root, 4, ids, 0xfff0);
    // The search starts at 0xfff0, finds everything up to 0xfffe taken, goes on at 0 and passes 0
    // to 9. Id 0xffff is not tried, as it is no valid entry id.
    EXPECT_EQ(Add(4, "<n/>"), 10);  // past the end, round to the first free id
    EXPECT_EQ(Add(4, "<n/>"), 11);
    EXPECT_EQ(Read(4, 20), "<e/>");
    // 10 + 10 + 15 prepared entries and the two new ones make 37.
    EXPECT_EQ(Count(4), ids.size() + 2);
}

TEST(PbStore, FullBookRefusesNewEntries) {
    TelmuxRoot root;
    std::vector<int> ids;
    // All 65535 valid ids are taken but one, so the search from 0 has to walk to 0x1234 to find
    // room.
    for (int i = 0; i <= 0xfffe; ++i)
        if (i != 0x1234) ids.push_back(i);
    Fill(root, 5, ids, 0);
    EXPECT_EQ(Add(5, "<last/>"), 0x1234);
    int32_t id = -1;
    EXPECT_EQ(pb_write_entry_latin1(5, &id, "<more/>"), PB_ERR_BOOK_FULL);
    EXPECT_EQ(id, -1);
    // A full book holds 0xffff entries, the largest number that the 16-bit count can show.
    EXPECT_EQ(Count(5), 0xffff);
    // Updates still work in a full book.
    id = 0x1234;
    EXPECT_EQ(pb_write_entry_latin1(5, &id, "<again/>"), PB_OK);
}

TEST(PbStore, BadArguments) {
    TelmuxRoot root;
    ASSERT_EQ(Add(1, "<e/>"), 0);
    // A pointer that is neither null nor valid, so that the check further down can see whether the
    // failed read really cleared it.
    char *text = reinterpret_cast<char *>(1);
    // Only -1 stands for a new entry. Other negative numbers, and 0xffff, are refused and not
    // treated as one.
    int32_t id = -1, big = 0xffff, negative = -2;
    // The calls run while the array is being filled, in the order written; the loop below only
    // compares their results.
    struct Case {
        const char *what;
        uint32_t result;
    } cases[] = {
        {"read into null", pb_read_entry_latin1(1, 0, nullptr, 0)},
        {"read of no entry", pb_read_entry_latin1(1, PB_NO_ENTRY, &text, 0)},
        {"write null id", pb_write_entry_latin1(1, nullptr, "<e/>")},
        {"write null text", pb_write_entry_latin1(1, &id, nullptr)},
        {"write id 0xffff", pb_write_entry_latin1(1, &big, "<e/>")},
        {"write id -2", pb_write_entry_latin1(1, &negative, "<e/>")},
        {"delete no entry", pb_delete_entry(1, PB_NO_ENTRY, 0, 0)},
        {"count into null", pb_get_num_entries(1, nullptr, 0, 0)},
        {"null category", pb_delete_category(1, nullptr, nullptr, 0)},
        {"negative wait", pb_lock(1, -1, 0, 0)},
        {"unknown flag", pb_lock(1, 0, 2, 0)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, PB_ERR_INVALID) << c.what;
    EXPECT_EQ(text, nullptr);  // a failed read leaves no text behind
    // None of the refused calls added or removed anything.
    EXPECT_EQ(Count(1), 1);
}

// The store only looks at a text up to the end of the root element's start tag. There must be one,
// with a name and with quoted values closed and free of <. A declaration, comments and a DOCTYPE
// may come first, and a root that is never closed is accepted. PB_MAX_TEXT counts the terminating
// NUL: PB_MAX_TEXT - 5 spaces and the four characters of <e/> are the longest text that fits.
TEST(PbStore, EntryTexts) {
    TelmuxRoot root;
    struct Case {
        std::string text;
        uint32_t result;
    } cases[] = {
        {"", PB_ERR_TEXT},
        {"plain text", PB_ERR_TEXT},
        {"<", PB_ERR_TEXT},
        {"<entry", PB_ERR_TEXT},
        {"<entry a=1>", PB_ERR_TEXT},
        {"<entry a=\"1>", PB_ERR_TEXT},
        {"<entry a=\"<\">", PB_ERR_TEXT},
        {"<entry =\"1\">", PB_ERR_TEXT},
        {"<!-- only a comment -->", PB_ERR_TEXT},
        {"<?xml version=\"1.0\"?>", PB_ERR_TEXT},
        {"</entry>", PB_ERR_TEXT},
        {"<entry/>", PB_OK},
        {"<entry a='1' b = \"2\" c>", PB_OK},  // the rest is the writer's concern
        {" \n<?xml version=\"1.0\"?><!-- c > d --><!DOCTYPE e [<!ENTITY x '>'>]><e>", PB_OK},
        {std::string(PB_MAX_TEXT - 4, ' ') + "<e/>", PB_ERR_TEXT},  // 65536 with NUL
        {std::string(PB_MAX_TEXT - 5, ' ') + "<e/>", PB_OK},
    };
    int stored = 0;
    for (const Case &c : cases) {
        int32_t id = -1;
        // The message shows 60 characters at most, because two of the texts are about 64 KB long.
        EXPECT_EQ(pb_write_entry_latin1(6, &id, c.text.c_str()), c.result) << c.text.substr(0, 60);
        if (c.result == PB_OK) {
            ++stored;
            EXPECT_EQ(Read(6, static_cast<uint16_t>(id)), c.text);
        } else {
            EXPECT_EQ(id, -1);
        }
    }
    // Refused texts leave no entry behind, so the count matches the accepted ones alone.
    EXPECT_EQ(Count(6), stored);
}

// Categories are compared as whole Latin-1 strings, and case matters. The five named references
// and numeric ones that fit Latin-1 are decoded first; others, such as &#x20AC; or &#0;, stay as
// written. Of two category attributes the first counts. An empty category can be deleted by its
// empty name, but an entry without the attribute does not match that.
TEST(PbStore, CategoryIsTheRootCategoryAttribute) {
    TelmuxRoot root;
    struct Case {
        const char *text;
        const char *category;  // deleting this category
        bool deleted;
    } cases[] = {
        {"<entry category=\"Familie\"><name>A</name></entry>", "Familie", true},
        {"<entry category='Familie'/>", "Familie", true},
        {"<entry id=\"3\" category = \"Familie\" x=\"y\"/>", "Familie", true},
        {"<?xml version=\"1.0\"?><!-- c --><entry category=\"Familie\"/>", "Familie", true},
        {"<entry category=\"Familie\"/>", "familie", false},
        {"<entry category=\"Familie\"/>", "Famili", false},
        {"<entry category=\"Fr&amp;nde &lt;&gt;&quot;&apos;\"/>", "Fr&nde <>\"'", true},
        {"<entry category=\"M&#xFC;ller &#252;\"/>", "M\xFCller \xFC", true},
        {"<entry category=\"M\xFCller\"/>", "M\xFCller", true},
        {"<entry category=\"&#x20AC; &bogus; &#0; &\"/>", "&#x20AC; &bogus; &#0; &", true},
        {"<entry category=\"\"/>", "", true},
        {"<entry/>", "", false},
        {"<entry xcategory=\"Familie\"/>", "Familie", false},
        {"<entry categoryx=\"Familie\"/>", "Familie", false},
        {"<entry><category>Familie</category></entry>", "Familie", false},
        {"<entry category=\"A\" category=\"B\"/>", "A", true},
        {"<entry category=\"x' OR 1=1 --\"/>", "' OR 1=1 --", false},
    };
    // The case number serves as the book number, so that no case sees the entries of another.
    for (uint16_t book = 0; book < std::size(cases); ++book) {
        const Case &c = cases[book];
        ASSERT_GE(Add(book, c.text), 0) << c.text;
        // This entry gets id 1 and must survive every case; it would be lost if a category text
        // were taken as SQL.
        ASSERT_GE(Add(book, "<entry category=\"other\"/>"), 0);
        // The result is PB_OK whether or not an entry matched, so only the count tells the two
        // apart.
        EXPECT_EQ(pb_delete_category(book, c.category, c.category, 0), PB_OK) << c.text;
        EXPECT_EQ(Count(book), c.deleted ? 1 : 2) << c.text;
        EXPECT_EQ(Read(book, 1), "<entry category=\"other\"/>");
    }
}

TEST(PbStore, RewritingAnEntryChangesItsCategory) {
    TelmuxRoot root;
    int32_t id = Add(1, "<entry category=\"Arbeit\"/>");
    ASSERT_EQ(id, 0);
    ASSERT_EQ(pb_write_entry_latin1(1, &id, "<entry category=\"Familie\"/>"), PB_OK);
    // The old category no longer matches anything, yet the call succeeds and the entry stays.
    EXPECT_EQ(pb_delete_category(1, "Arbeit", nullptr, 0), PB_OK);
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(pb_delete_category(1, "Familie", nullptr, 0), PB_OK);
    EXPECT_EQ(Count(1), 0);
}

TEST(PbStore, ChangeCounterCountsChangesOnly) {
    TelmuxRoot root;
    EXPECT_EQ(Changes(8), 0);
    int32_t id = Add(8, "<e category=\"c\"/>");
    EXPECT_EQ(Changes(8), 1);
    // Writing the very same text still counts as a change, so the counter goes from 1 to 2.
    ASSERT_EQ(pb_write_entry_latin1(8, &id, "<e category=\"c\"/>"), PB_OK);
    EXPECT_EQ(Changes(8), 2);
    // Neither a category without entries nor a missing id moves the counter.
    EXPECT_EQ(pb_delete_category(8, "none", nullptr, 0), PB_OK);
    EXPECT_EQ(pb_delete_entry(8, 99, 0, 0), PB_ERR_NOT_FOUND);
    EXPECT_EQ(Changes(8), 2);
    EXPECT_EQ(pb_delete_category(8, "c", nullptr, 0), PB_OK);
    EXPECT_EQ(Changes(8), 3);
    // The book is already empty, so this succeeds without being counted and the counter stays at
    // 3.
    EXPECT_EQ(pb_delete_all_entries(8, 0, 0, 0), PB_OK);
    EXPECT_EQ(Changes(8), 3);
}

TEST(PbStore, DamagedFileIsReported) {
    TelmuxRoot root;
    // The file does not begin with SQLite's header, so SQLite does not accept it as a database.
    root.Put(PB_DATABASE_PATH, std::string(8192, 'x'));
    uint16_t counts[2] = {0xdead, 0xbeef};
    EXPECT_EQ(pb_get_num_entries(0, counts, 0, 0), PB_ERR_DAMAGED);
    EXPECT_EQ(counts[0], 0xdead);  // written on success only
    EXPECT_EQ(counts[1], 0xbeef);
    int32_t id = -1;
    EXPECT_EQ(pb_write_entry_latin1(0, &id, "<e/>"), PB_ERR_DAMAGED);
    uint32_t r = 0;
    Read(0, 0, &r);
    EXPECT_EQ(r, PB_ERR_DAMAGED);
}

TEST(PbStore, ForeignDatabaseIsNotTaken) {
    TelmuxRoot root;
    const std::string db = root.Resolve(PB_DATABASE_PATH);
    // SQLite takes an empty file as an empty database. Putting it there first also makes sure that
    // sqlite3_open finds the directory, which it would not make.
    root.Put(PB_DATABASE_PATH, "");
    sqlite3 *foreign = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &foreign), SQLITE_OK);
    // The result is a well-formed SQLite file with another table and another user_version, so only
    // a check of the contents can turn it down.
    ASSERT_EQ(sqlite3_exec(foreign, "CREATE TABLE t(x); PRAGMA user_version = 7", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(foreign);
    // Even a call that would only delete is refused, before it can touch the other program's data.
    EXPECT_EQ(pb_delete_all_entries(0, 0, 0, 0), PB_ERR_DAMAGED);
}

TEST(PbStore, UnusableRootFails) {
    TelmuxRoot root;
    // The path is worked out first, as TELMUX_ROOT changes below.
    const std::string file = root.Resolve("/plain-file");
    root.Put("/plain-file", "x");
    setenv("TELMUX_ROOT", file.c_str(), 1);  // a directory cannot be made under a file
    uint16_t counts[2] = {0xdead, 0xbeef};
    EXPECT_EQ(pb_get_num_entries(0, counts, 0, 0), PB_ERR_FAILED);
    EXPECT_EQ(counts[0], 0xdead);  // written on success only
    EXPECT_EQ(counts[1], 0xbeef);
    EXPECT_EQ(pb_delete_all_entries(0, 0, 0, 0), PB_ERR_FAILED);
}

TEST(PbStore, OwnLockDoesNotStandInTheWay) {
    TelmuxRoot root;
    EXPECT_EQ(pb_unlock(3, 0, 0, 0), PB_ERR_NOT_LOCKED);
    ASSERT_EQ(pb_lock(3, 0, PB_LOCK_READERS, 0), PB_OK);
    // The process already holds this lock, so taking it again succeeds even with a wait of 0.
    ASSERT_EQ(pb_lock(3, 0, 0, 0), PB_OK);  // again, other flags
    int32_t id = Add(3, "<e/>");
    EXPECT_EQ(id, 0);
    EXPECT_EQ(Read(3, 0), "<e/>");
    EXPECT_EQ(pb_delete_all_entries(3, 0, 0, 0), PB_OK);
    EXPECT_EQ(pb_unlock(3, 0, 0, 0), PB_OK);
    // Locks are not counted: two calls to pb_lock were undone by a single pb_unlock.
    EXPECT_EQ(pb_unlock(3, 0, 0, 0), PB_ERR_NOT_LOCKED);
}

TEST(PbStore, BusyDatabaseGivesBusyAfterTheTimeout) {
    TelmuxRoot root;
    ASSERT_EQ(Count(0), 0);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(root.Resolve(PB_DATABASE_PATH).c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once and keeps it, while readers of a database
    // with a write-ahead log can go on.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto start = std::chrono::steady_clock::now();
    int32_t id = -1;
    EXPECT_EQ(pb_write_entry_latin1(0, &id, "<e/>"), PB_ERR_BUSY);
    auto waited = std::chrono::steady_clock::now() - start;
    // The 100 ms taken off allow for a wait that ends slightly early.
    EXPECT_GE(waited, std::chrono::milliseconds(PB_BUSY_TIMEOUT_MS - 100));
    // Reads go on meanwhile.
    EXPECT_EQ(Count(0), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same write succeeds once the lock is gone, and gets id 0: the attempt that failed used
    // up no id.
    EXPECT_EQ(Add(0, "<e/>"), 0);
}

}  // namespace
