// Inside the phone-book store (not installed): the session every call runs
// in (pbstore.cpp), the book locks (pbstore_locks.cpp) and what the store
// reads out of an entry text (pbstore_text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pbstore {

// Holds the store's mutex for one call; Open gives it the process's
// connection. A transaction begun and not committed is rolled back when
// the session ends.
class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    uint32_t Open();
    uint32_t Begin();  // BEGIN IMMEDIATE: waits for other processes' writers
    uint32_t Commit();
    // Begins a change of book: PB_ERR_LOCKED when another process holds it.
    uint32_t BeginChange(uint16_t book);

private:
    bool inTransaction_ = false;
};

// The book locks are taken on the database file, which OpenLockFile opens
// (and creates) before SQLite does: PB_OK, PB_ERR_NOSPACE or PB_ERR_FAILED.
uint32_t OpenLockFile(const char *path);
bool LockFileOpen();
// Closes the file, which drops every lock the process holds.
void CloseLockFile();
// In a child after fork: closes its copy of the descriptor only.
void DropLockFileInChild();
// PB_OK, PB_ERR_LOCKED when another process keeps changes (CheckChange) or
// reads (CheckRead) of book out, or PB_ERR_FAILED.
uint32_t CheckChange(uint16_t book);
uint32_t CheckRead(uint16_t book);

// The category of an entry text (see Categories in pbstore.h).
struct Category {
    char *bytes;         // heap block (libctel::Malloc) or null: no category
    std::size_t length;  // bytes in use; bytes holds one more for a NUL
};

// Checks the text's root start tag and takes its category out of it.
// Returns PB_OK, PB_ERR_TEXT or PB_ERR_NOMEM; on success the caller frees
// category->bytes with std::free.
uint32_t ReadEntryCategory(const char *text, std::size_t length, Category *category) noexcept;

}  // namespace pbstore
