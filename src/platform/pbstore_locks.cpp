// Book locks of the phone-book store.
//
// Open-file-description locks (F_OFD_SETLK) on two bytes per book of the
// database file, far above the bytes SQLite locks itself: the kernel drops
// them when the process ends, and closing SQLite's own descriptors never
// releases them. Byte 2*book is held by every lock holder (changes check
// it), byte 2*book+1 only with PB_LOCK_READERS (reads check it). A lock
// check never sees the caller's own locks.
//
// Every call runs inside a Session (pbstore.cpp), under the store's mutex.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "pbstore.h"
#include "pbstore_internal.h"

namespace pbstore {
namespace {

constexpr off_t kLockBase = 0x50000000;  // SQLite locks bytes from 0x40000000 on

struct Locks {
    int fd = -1;              // the database file; -1: not open, or dropped after fork
    uint8_t held[65536 / 8];  // books this process has locked
};
Locks g_locks{};

bool Held(uint16_t book) { return (g_locks.held[book >> 3] >> (book & 7)) & 1; }
void SetHeld(uint16_t book, bool on) {
    uint8_t bit = static_cast<uint8_t>(1u << (book & 7));
    if (on)
        g_locks.held[book >> 3] |= bit;
    else
        g_locks.held[book >> 3] &= static_cast<uint8_t>(~bit);
}

off_t ChangeByte(uint16_t book) { return kLockBase + 2 * static_cast<off_t>(book); }
off_t ReadByte(uint16_t book) { return ChangeByte(book) + 1; }

struct flock LockRange(short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fl;
}

// 1: another process holds byte at; 0: nobody else; -1: cannot tell.
int HeldByOther(off_t at) {
    struct flock fl = LockRange(F_WRLCK, at);
    if (fcntl(g_locks.fd, F_OFD_GETLK, &fl) != 0) return -1;
    return fl.l_type != F_UNLCK ? 1 : 0;
}

uint32_t CheckByte(off_t at) {
    int other = HeldByOther(at);
    return other == 0 ? PB_OK : other > 0 ? PB_ERR_LOCKED : PB_ERR_FAILED;
}

// 1: taken; 0: another process holds it; -1: failure.
int TryLockByte(off_t at) {
    struct flock fl = LockRange(F_WRLCK, at);
    if (fcntl(g_locks.fd, F_OFD_SETLK, &fl) == 0) return 1;
    return errno == EAGAIN || errno == EACCES ? 0 : -1;
}

void UnlockByte(off_t at) {
    struct flock fl = LockRange(F_UNLCK, at);
    fcntl(g_locks.fd, F_OFD_SETLK, &fl);
}

int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int64_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// One attempt of pb_lock: 1 taken, 0 held by another process, or a failure.
uint32_t TryLockBook(uint16_t book, uint32_t flags, bool *taken) {
    *taken = false;
    Session s;
    uint32_t r = s.Open();
    // The write transaction lets changes that checked the lock before us
    // commit first.
    if (r == PB_OK) r = s.Begin();
    if (r != PB_OK) return r;
    int got = TryLockByte(ChangeByte(book));
    if (got == 1 && (flags & PB_LOCK_READERS) != 0) {
        got = TryLockByte(ReadByte(book));
        if (got != 1 && !Held(book)) UnlockByte(ChangeByte(book));
    } else if (got == 1) {
        UnlockByte(ReadByte(book));
    }
    if (got < 0) return PB_ERR_FAILED;
    if (got == 1) SetHeld(book, true);
    *taken = got == 1;
    return PB_OK;
}

}  // namespace

uint32_t OpenLockFile(const char *path) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == ENOSPC ? PB_ERR_NOSPACE : PB_ERR_FAILED;
    g_locks.fd = fd;
    return PB_OK;
}

bool LockFileOpen() { return g_locks.fd >= 0; }

void CloseLockFile() {
    if (g_locks.fd >= 0) close(g_locks.fd);
    g_locks.fd = -1;
    std::memset(g_locks.held, 0, sizeof g_locks.held);
}

// The parent keeps its locks: the description stays open in the parent.
void DropLockFileInChild() {
    if (g_locks.fd >= 0) close(g_locks.fd);
    g_locks.fd = -1;
}

uint32_t CheckChange(uint16_t book) { return CheckByte(ChangeByte(book)); }
uint32_t CheckRead(uint16_t book) { return CheckByte(ReadByte(book)); }

}  // namespace pbstore

using namespace pbstore;

extern "C" {

uint32_t pb_lock(uint16_t book, int32_t waitMs, uint32_t flags, int32_t) {
    if (waitMs < 0 || (flags & ~PB_LOCK_READERS) != 0) return PB_ERR_INVALID;
    int64_t deadline = Now() + waitMs;
    for (;;) {
        bool taken = false;
        uint32_t r = TryLockBook(book, flags, &taken);
        if (r != PB_OK || taken) return r;
        int64_t left = deadline - Now();
        if (left <= 0) return PB_ERR_LOCKED;
        SleepMs(left < 10 ? left : 10);
    }
}

uint32_t pb_unlock(uint16_t book, int32_t, int32_t, int32_t) {
    Session s;
    uint32_t r = s.Open();
    if (r != PB_OK) return r;
    if (!Held(book)) {
        int other = HeldByOther(ChangeByte(book));
        return other > 0 ? PB_ERR_LOCKED : other == 0 ? PB_ERR_NOT_LOCKED : PB_ERR_FAILED;
    }
    UnlockByte(ReadByte(book));
    UnlockByte(ChangeByte(book));
    SetHeld(book, false);
    return PB_OK;
}

}  // extern "C"
