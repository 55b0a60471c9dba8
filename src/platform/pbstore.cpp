// The phone-book store on SQLite.
//
// One connection per process, opened on first use and kept; every call
// holds the process's store mutex for its whole run (a Session), so the
// connection and the book locks are used by one thread at a time. Changes
// run in BEGIN IMMEDIATE transactions: writers of all processes queue on
// SQLite's write lock (busy timeout), and a change checks the book's lock
// inside that transaction, so a lock taken by another process is either
// seen or taken after the change has committed (the locks:
// pbstore_locks.cpp).
//
// fork: the child must not use the parent's connection or lock descriptor.
// An atfork handler drops the child's copy of the lock descriptor, and the
// child's first call closes the inherited connection and opens its own.
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/alloc.h"
#include "pbstore.h"
#include "pbstore_internal.h"

namespace pbstore {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int32_t kLastId = 0xfffe;
constexpr int64_t kMaxEntries = kLastId + 1;

constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS entries("
    "  book INTEGER NOT NULL, id INTEGER NOT NULL, category BLOB, text BLOB NOT NULL,"
    "  PRIMARY KEY (book, id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS entries_by_category ON entries(book, category);"
    "CREATE TABLE IF NOT EXISTS books("
    "  book INTEGER PRIMARY KEY, entries INTEGER NOT NULL, changes INTEGER NOT NULL,"
    "  next_id INTEGER NOT NULL);";

enum Stmt {
    kBegin,
    kCommit,
    kRollback,
    kReadText,
    kReadCounts,
    kReadNextId,
    kIdTaken,
    kFreeIdFrom,
    kInsert,
    kUpdate,
    kDelete,
    kDeleteAll,
    kDeleteCategory,
    kAddBook,
    kCountChange,
    kSetNextId,
    kStmtCount
};

// Every statement the store runs; values only ever travel as bound parameters.
constexpr const char *kSql[kStmtCount] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT text FROM entries WHERE book = ?1 AND id = ?2",
    "SELECT changes, entries FROM books WHERE book = ?1",
    "SELECT next_id, entries FROM books WHERE book = ?1",
    "SELECT 1 FROM entries WHERE book = ?1 AND id = ?2",
    // The first free id above a taken id ?2: the end of the run of taken ids.
    // One statement over three lines.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    "SELECT e.id + 1 FROM entries AS e WHERE e.book = ?1 AND e.id >= ?2 AND e.id < 65534"
    "  AND NOT EXISTS (SELECT 1 FROM entries AS f WHERE f.book = ?1 AND f.id = e.id + 1)"
    "  ORDER BY e.id LIMIT 1",
    "INSERT INTO entries(book, id, category, text) VALUES (?1, ?2, ?3, ?4)",
    "UPDATE entries SET category = ?3, text = ?4 WHERE book = ?1 AND id = ?2",
    "DELETE FROM entries WHERE book = ?1 AND id = ?2",
    "DELETE FROM entries WHERE book = ?1",
    "DELETE FROM entries WHERE book = ?1 AND category = ?2",
    "INSERT OR IGNORE INTO books(book, entries, changes, next_id) VALUES (?1, 0, 0, 0)",
    "UPDATE books SET entries = entries + ?2, changes = changes + 1 WHERE book = ?1",
    "UPDATE books SET next_id = ?2 WHERE book = ?1",
};

struct Store {
    sqlite3 *db;  // null: not open
    sqlite3_stmt *stmt[kStmtCount];
    pid_t pid;  // the process that opened db
    char path[PATH_MAX];
};

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_atforkOnce = PTHREAD_ONCE_INIT;
Store g_store{};

void AtforkPrepare() { pthread_mutex_lock(&g_mutex); }
void AtforkParent() { pthread_mutex_unlock(&g_mutex); }
void AtforkChild() {
    if (g_store.db != nullptr) DropLockFileInChild();
    pthread_mutex_unlock(&g_mutex);
}
void RegisterAtfork() { pthread_atfork(AtforkPrepare, AtforkParent, AtforkChild); }

uint32_t FromSqlite(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE: return PB_OK;
        case SQLITE_NOMEM: return PB_ERR_NOMEM;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return PB_ERR_BUSY;
        case SQLITE_FULL: return PB_ERR_NOSPACE;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT: return PB_ERR_DAMAGED;
        case SQLITE_TOOBIG: return PB_ERR_TEXT;
        default: return PB_ERR_FAILED;
    }
}

void CloseStore() {
    for (sqlite3_stmt *&s : g_store.stmt) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_close_v2(g_store.db);
    g_store.db = nullptr;
    CloseLockFile();
}

// The database path under TELMUX_ROOT; false when it does not fit.
bool ResolvePath(char (&out)[PATH_MAX]) {
    const char *root = std::getenv("TELMUX_ROOT");
    if (root == nullptr) root = "";
    int n = std::snprintf(out, sizeof out, "%s%s", root, PB_DATABASE_PATH);
    return n > 0 && static_cast<std::size_t>(n) < sizeof out;
}

// Makes the directories above path that are missing, owner-only.
bool MakeParents(const char *path) {
    char dir[PATH_MAX];
    std::snprintf(dir, sizeof dir, "%s", path);
    for (char *p = dir + 1; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
        *p = '/';
    }
    return true;
}

int ExecPlain(const char *sql) { return sqlite3_exec(g_store.db, sql, nullptr, nullptr, nullptr); }

int SchemaVersion(int *version) {
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(g_store.db, "PRAGMA user_version", -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *version = sqlite3_column_int(s, 0);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc;
}

uint32_t MakeSchema() {
    int version = 0;
    int rc = SchemaVersion(&version);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    if (version == kSchemaVersion) return PB_OK;
    if (version != 0) return PB_ERR_DAMAGED;
    // A new file: make the tables once, whoever comes first.
    rc = ExecPlain("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = SchemaVersion(&version);
    if (rc == SQLITE_OK && version == 0) {
        rc = ExecPlain(kSchema);
        if (rc == SQLITE_OK) rc = ExecPlain("PRAGMA user_version = 1");
    }
    if (rc == SQLITE_OK) rc = ExecPlain("COMMIT");
    if (rc != SQLITE_OK) {
        ExecPlain("ROLLBACK");
        return FromSqlite(rc);
    }
    return version == 0 || version == kSchemaVersion ? PB_OK : PB_ERR_DAMAGED;
}

uint32_t OpenStore(const char (&path)[PATH_MAX]) {
    pthread_once(&g_atforkOnce, RegisterAtfork);
    if (!MakeParents(path)) return PB_ERR_FAILED;
    // The file is made (0600) and kept open for the book locks before
    // SQLite opens it.
    const uint32_t made = OpenLockFile(path);
    if (made != PB_OK) return made;
    g_store.pid = getpid();
    std::memcpy(g_store.path, path, sizeof g_store.path);

    int rc = sqlite3_open_v2(path, &g_store.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    uint32_t result = FromSqlite(rc);
    if (g_store.db == nullptr) result = PB_ERR_NOMEM;
    if (result == PB_OK) {
        sqlite3_busy_timeout(g_store.db, PB_BUSY_TIMEOUT_MS);
        sqlite3_db_config(g_store.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        rc = ExecPlain("PRAGMA journal_mode = WAL");
        if (rc == SQLITE_OK) rc = ExecPlain("PRAGMA synchronous = FULL");
        result = rc == SQLITE_OK ? MakeSchema() : FromSqlite(rc);
    }
    for (int i = 0; i < kStmtCount && result == PB_OK; ++i) {
        rc = sqlite3_prepare_v3(g_store.db, kSql[i], -1, SQLITE_PREPARE_PERSISTENT,
                                &g_store.stmt[i], nullptr);
        // A missing table in a file that claims our schema: not our store.
        if (rc != SQLITE_OK) result = (rc & 0xff) == SQLITE_ERROR ? PB_ERR_DAMAGED : FromSqlite(rc);
    }
    if (result != PB_OK) CloseStore();
    return result;
}

// Prepares statement s with integer parameters ?1, ?2, ...
sqlite3_stmt *Bind(Stmt s, int64_t p1 = 0, int64_t p2 = 0) {
    sqlite3_stmt *st = g_store.stmt[s];
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int n = sqlite3_bind_parameter_count(st);
    if (n >= 1) sqlite3_bind_int64(st, 1, p1);
    if (n >= 2) sqlite3_bind_int64(st, 2, p2);
    return st;
}
uint32_t Step(sqlite3_stmt *st, bool *row = nullptr) {
    int rc = sqlite3_step(st);
    if (row != nullptr) *row = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW) sqlite3_reset(st);
    return FromSqlite(rc);
}
uint32_t Run(Stmt s, int64_t p1 = 0, int64_t p2 = 0) { return Step(Bind(s, p1, p2)); }

// Bound as a BLOB so that SQLite never interprets the bytes.
void BindBytes(sqlite3_stmt *st, int index, const char *bytes, std::size_t length) {
    if (bytes == nullptr)
        sqlite3_bind_null(st, index);
    else if (length == 0)
        sqlite3_bind_zeroblob(st, index, 0);
    else
        sqlite3_bind_blob64(st, index, bytes, length, SQLITE_STATIC);
}

// A free id for a new entry of book, or PB_ERR_BOOK_FULL.
uint32_t FindFreeId(uint16_t book, int32_t *id) {
    bool row = false;
    sqlite3_stmt *st = Bind(kReadNextId, book);
    uint32_t r = Step(st, &row);
    if (r != PB_OK) return r;
    int64_t next = row ? sqlite3_column_int64(st, 0) : 0;
    int64_t entries = row ? sqlite3_column_int64(st, 1) : 0;
    sqlite3_reset(st);
    if (entries >= kMaxEntries) return PB_ERR_BOOK_FULL;
    if (next < 0 || next > kLastId) next = 0;

    for (int64_t start : {next, int64_t{0}}) {
        r = Step(st = Bind(kIdTaken, book, start), &row);
        sqlite3_reset(st);
        if (r != PB_OK) return r;
        if (!row) {
            *id = static_cast<int32_t>(start);
            return PB_OK;
        }
        r = Step(st = Bind(kFreeIdFrom, book, start), &row);
        if (r != PB_OK) return r;
        if (row) {
            *id = sqlite3_column_int(st, 0);
            sqlite3_reset(st);
            return PB_OK;
        }
    }
    return PB_ERR_BOOK_FULL;
}

uint32_t WriteEntry(uint16_t book, int32_t *entryId, const char *text, std::size_t length,
                    const Category &category) {
    Session s;
    uint32_t r = s.Open();
    if (r == PB_OK) r = s.BeginChange(book);
    if (r != PB_OK) return r;

    int32_t id = *entryId;
    bool created = id == -1;
    if (created) {
        r = Run(kAddBook, book);
        if (r == PB_OK) r = FindFreeId(book, &id);
        if (r != PB_OK) return r;
    }
    sqlite3_stmt *st = Bind(created ? kInsert : kUpdate, book, id);
    BindBytes(st, 3, category.bytes, category.length);
    BindBytes(st, 4, text, length);
    r = Step(st);
    if (r != PB_OK) return r;
    if (!created && sqlite3_changes(g_store.db) == 0) return PB_ERR_NOT_FOUND;

    r = Run(kCountChange, book, created ? 1 : 0);
    if (r == PB_OK && created) r = Run(kSetNextId, book, id == kLastId ? 0 : id + 1);
    if (r == PB_OK) r = s.Commit();
    if (r == PB_OK) *entryId = id;
    return r;
}

// Runs one delete statement on book and keeps the book's counters.
uint32_t DeleteWhere(uint16_t book, Stmt which, int64_t id, const char *category,
                     bool notFoundIfNone) {
    Session s;
    uint32_t r = s.Open();
    if (r == PB_OK) r = s.BeginChange(book);
    if (r != PB_OK) return r;
    sqlite3_stmt *st = Bind(which, book, id);
    if (category != nullptr) BindBytes(st, 2, category, std::strlen(category));
    r = Step(st);
    if (r != PB_OK) return r;
    int deleted = sqlite3_changes(g_store.db);
    if (deleted == 0) return notFoundIfNone ? PB_ERR_NOT_FOUND : PB_OK;
    r = Run(kCountChange, book, -static_cast<int64_t>(deleted));
    return r == PB_OK ? s.Commit() : r;
}

}  // namespace

Session::Session() { pthread_mutex_lock(&g_mutex); }

Session::~Session() {
    if (inTransaction_) Run(kRollback);
    pthread_mutex_unlock(&g_mutex);
}

uint32_t Session::Open() {
    char path[PATH_MAX];
    if (!ResolvePath(path)) return PB_ERR_FAILED;
    if (g_store.db != nullptr && (g_store.pid != getpid() || !LockFileOpen()))
        CloseStore();  // inherited through fork
    if (g_store.db != nullptr && std::strcmp(g_store.path, path) != 0) CloseStore();
    return g_store.db != nullptr ? PB_OK : OpenStore(path);
}

uint32_t Session::Begin() {
    uint32_t r = Run(kBegin);
    inTransaction_ = r == PB_OK;
    return r;
}

uint32_t Session::Commit() {
    uint32_t r = Run(kCommit);
    if (r == PB_OK) inTransaction_ = false;
    return r;
}

uint32_t Session::BeginChange(uint16_t book) {
    uint32_t r = Begin();
    return r == PB_OK ? CheckChange(book) : r;
}

}  // namespace pbstore

using namespace pbstore;

extern "C" {

uint32_t pb_get_num_entries(uint16_t book, uint16_t counts[2], int32_t, int32_t) {
    if (counts == nullptr) return PB_ERR_INVALID;
    Session s;
    uint32_t r = s.Open();
    if (r == PB_OK) r = CheckRead(book);
    if (r != PB_OK) return r;
    bool row = false;
    sqlite3_stmt *st = Bind(kReadCounts, book);
    r = Step(st, &row);
    if (r != PB_OK) return r;
    uint16_t changes = row ? static_cast<uint16_t>(sqlite3_column_int64(st, 0) & 0xffff) : 0;
    uint16_t entries = row ? static_cast<uint16_t>(sqlite3_column_int64(st, 1)) : 0;
    sqlite3_reset(st);
    counts[0] = changes;
    counts[1] = entries;
    return PB_OK;
}

uint32_t pb_read_entry_latin1(uint16_t book, uint16_t entryId, char **text, int32_t) {
    if (text == nullptr) return PB_ERR_INVALID;
    *text = nullptr;
    if (entryId == PB_NO_ENTRY) return PB_ERR_INVALID;
    Session s;
    uint32_t r = s.Open();
    if (r == PB_OK) r = CheckRead(book);
    if (r != PB_OK) return r;
    bool row = false;
    sqlite3_stmt *st = Bind(kReadText, book, entryId);
    r = Step(st, &row);
    if (r != PB_OK) return r;
    if (!row) return PB_ERR_NOT_FOUND;
    const void *blob = sqlite3_column_blob(st, 0);
    std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
    auto *copy = static_cast<char *>(libctel::Malloc(length + 1));
    if (copy != nullptr) {
        if (length > 0) std::memcpy(copy, blob, length);
        copy[length] = '\0';
    }
    sqlite3_reset(st);
    if (copy == nullptr) return PB_ERR_NOMEM;
    *text = copy;
    return PB_OK;
}

uint32_t pb_write_entry_latin1(uint16_t book, int32_t *entryId, const char *text) {
    if (entryId == nullptr || text == nullptr) return PB_ERR_INVALID;
    if (*entryId != -1 && (*entryId < 0 || *entryId > kLastId)) return PB_ERR_INVALID;
    std::size_t length = strnlen(text, PB_MAX_TEXT);
    if (length == 0 || length >= PB_MAX_TEXT) return PB_ERR_TEXT;
    Category category{};
    uint32_t r = ReadEntryCategory(text, length, &category);
    if (r != PB_OK) return r;
    r = WriteEntry(book, entryId, text, length, category);
    std::free(category.bytes);
    return r;
}

uint32_t pb_delete_entry(uint16_t book, uint16_t entryId, int32_t, int32_t) {
    if (entryId == PB_NO_ENTRY) return PB_ERR_INVALID;
    return DeleteWhere(book, kDelete, entryId, nullptr, true);
}

uint32_t pb_delete_all_entries(uint16_t book, int32_t, int32_t, int32_t) {
    return DeleteWhere(book, kDeleteAll, 0, nullptr, false);
}

uint32_t pb_delete_category(uint16_t book, const char *category, const char *, int32_t) {
    if (category == nullptr) return PB_ERR_INVALID;
    return DeleteWhere(book, kDeleteCategory, 0, category, false);
}

void pb_free_buffer(char *text) { std::free(text); }

}  // extern "C"
