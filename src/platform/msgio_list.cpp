// Servicing connections, and the caller's socket list and its loop.
//
// Callbacks may close any connection (their own included), open and add new
// ones, and send. So a connection record held across a callback is used
// again only while no connection has closed since (msgio::g_closed);
// otherwise it is looked up again by handle, and a closed one finds nothing.
#include <errno.h>
#include <poll.h>

#include <cstdlib>

#include "common/alloc.h"
#include "msgio_internal.h"

namespace msgio {
namespace {

// A round's working set: for each connection its poll entry, its handle and
// its record. Callbacks may change the list while the round runs; the round
// works on this snapshot, whose records stand while no connection has closed
// since it was made (closed: msgio::g_closed then).
struct Entry {
    Conn *conn;
    msgio_Handle handle;
};
struct Round {
    Entry *entries;
    struct pollfd *fds;
    uint32_t count;
    uint64_t closed;
};
constexpr uint64_t kStale = UINT64_MAX;  // a round made again before use

}  // namespace
}  // namespace msgio

struct msgio_SocketList {
    msgio_Handle *handles;
    uint32_t count;
    uint32_t cap;
    // The outermost loop's round, in a block of roundCap entries, kept from
    // run to run until a connection joins the list or any closes.
    msgio::Round round;
    uint32_t roundCap;
    bool running;  // msgio_SocketList_Run runs (a nested run inside it)
    bool freed;    // msgio_SocketList_Free ran inside a callback of the loop
};

namespace msgio {
namespace {

constexpr short kReadEvents = POLLIN | POLLHUP | POLLERR | POLLNVAL;

// Needs the read callback without new bytes: complete frames are buffered,
// or the receive side is over and the connection waits to be closed.
bool ReadyWithoutPoll(const Conn &c) noexcept { return HasCompleteFrame(c) || c.rxOver; }

// Drops handles whose connections have closed.
void Compact(msgio_SocketList &list) noexcept {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
        if (TableFind(list.handles[i]) != nullptr) list.handles[kept++] = list.handles[i];
    list.count = kept;
}

void Release(msgio_SocketList *list) noexcept {
    std::free(list->handles);
    std::free(list->round.entries);
    std::free(list);
}

// Services an open connection with the poll events seen for it (0: none
// polled). Returns 1 when the read callback ran, 0 when nothing was to do.
[[gnu::always_inline]] inline int32_t ServiceConn(Conn *conn, short revents) noexcept {
    const msgio_Handle handle = conn->handle;
    if (conn->txCount != 0 && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) Flush(*conn);
    if ((revents & kReadEvents) == 0 && !ReadyWithoutPoll(*conn)) return 0;

    // One read for the round before the callback, unless frames wait in the
    // buffer: the callback finds its frames there, and a peer that hung up
    // is noticed even when the callback does not read.
    ++conn->serviceDepth;
    if ((revents & kReadEvents) != 0 && !HasCompleteFrame(*conn)) Fill(*conn);
    const uint64_t outBefore = conn->bytesOut;
    if (conn->onRead != nullptr) {
        const uint64_t closed = g_closed.load(std::memory_order_acquire);
        conn->onRead(handle, conn->arg);
        // The callback may have closed the connection: once any has closed,
        // it is looked up again.
        if (g_closed.load(std::memory_order_acquire) != closed) conn = TableFind(handle);
        if (conn == nullptr) return 1;
    }
    Conn &c = *conn;
    if (--c.serviceDepth == 0) c.rxDrained = false;
    const bool progress = c.bytesOut != outBefore;  // every frame handed out has bytes
    // The receive side is over: close once the buffered frames are taken,
    // or when the callback takes none of them (it never will).
    if (c.serviceDepth == 0 && c.rxOver && (!HasCompleteFrame(c) || !progress))
        CloseConn(&c, c.endReason, c.endErrno);
    return 1;
}

// Makes the round of the list's connections, in the list's own block for
// the outermost loop, or in a new one for a nested loop. No entries when
// there are no connections, or when no memory is left.
[[gnu::noinline]] Round MakeRound(msgio_SocketList &list, bool nested, uint64_t closed) noexcept {
    Compact(list);
    const uint32_t n = list.count;
    Round round = list.round;
    if (n == 0) return Round{};
    if (nested || list.roundCap < n) {
        const uint32_t cap = nested ? n : list.cap;
        round.entries =
            static_cast<Entry *>(libctel::Malloc(cap * (sizeof(Entry) + sizeof(pollfd))));
        if (round.entries == nullptr) return Round{};
        round.fds = reinterpret_cast<struct pollfd *>(round.entries + cap);
        if (!nested) {
            std::free(list.round.entries);
            list.roundCap = cap;
        }
    }
    round.count = n;
    round.closed = closed;
    for (uint32_t i = 0; i < n; ++i) {
        Conn *c = TableFind(list.handles[i]);
        round.entries[i] = Entry{c, list.handles[i]};
        round.fds[i].fd = c->fd;
    }
    if (!nested) list.round = round;
    return round;
}

// One wait and one round of service.
[[gnu::always_inline]] inline int32_t RunRound(const Round round, int32_t timeoutMs) noexcept {
    bool readyNow = false;
    for (uint32_t i = 0; i < round.count; ++i) {
        const Conn &c = *round.entries[i].conn;
        round.fds[i].events = static_cast<short>(c.txCount != 0 ? (POLLIN | POLLOUT) : POLLIN);
        readyNow = readyNow || ReadyWithoutPoll(c);
    }
    // Buffered frames need no wait: they are serviced along with whatever
    // the poll finds ready now.
    if (SysPoll(round.fds, round.count, readyNow ? 0 : timeoutMs) < 0)
        return errno == EINTR ? 0 : MSGIO_ERR_FAILED;

    int32_t serviced = 0;
    for (uint32_t i = 0; i < round.count; ++i) {
        // A callback of the round may have closed any connection.
        const Entry &e = round.entries[i];
        Conn *c =
            g_closed.load(std::memory_order_acquire) == round.closed ? e.conn : TableFind(e.handle);
        const short revents = round.fds[i].revents;
        if (c == nullptr || (revents == 0 && !ReadyWithoutPoll(*c))) continue;
        ServiceConn(c, revents);
        ++serviced;
    }
    return serviced;
}

// A loop run inside a callback of the list's own loop: its round in a block
// of its own, released after it.
[[gnu::noinline]] int32_t RunNested(msgio_SocketList &list, int32_t timeoutMs,
                                    uint64_t closed) noexcept {
    const Round round = MakeRound(list, true, closed);
    if (round.entries == nullptr) return list.count == 0 ? 0 : MSGIO_ERR_NOMEM;
    const int32_t result = RunRound(round, timeoutMs);
    std::free(round.entries);
    return result;
}

}  // namespace
}  // namespace msgio

using msgio::Conn;

extern "C" {

int32_t msgio_Service(msgio_Handle handle) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    struct pollfd p = {conn->fd,
                       static_cast<short>(conn->txCount != 0 ? (POLLIN | POLLOUT) : POLLIN), 0};
    while (msgio::SysPoll(&p, 1, 0) < 0) {
        p.revents = 0;  // a failed poll reports nothing
        if (errno != EINTR) break;
    }
    return msgio::ServiceConn(conn, p.revents);
}

msgio_SocketList *msgio_SocketList_New(void) {
    auto *list = static_cast<msgio_SocketList *>(libctel::Calloc(1, sizeof(msgio_SocketList)));
    if (list != nullptr) list->round.closed = msgio::kStale;
    return list;
}

void msgio_SocketList_Free(msgio_SocketList *list) {
    if (list == nullptr || list->freed) return;
    list->freed = true;  // refuses further additions, also from close callbacks
    while (list->count != 0) msgio_Close(list->handles[--list->count]);
    // Inside the loop's own callbacks the loop releases the list as it unwinds.
    if (!list->running) msgio::Release(list);
}

int32_t msgio_SocketList_Add(msgio_SocketList *list, msgio_Handle handle) {
    if (list == nullptr || list->freed) return MSGIO_ERR_INVALID;
    if (msgio::TableFind(handle) == nullptr) return MSGIO_ERR_BADHANDLE;
    msgio::Compact(*list);
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->handles[i] == handle) return 0;
    if (list->count == list->cap) {
        const uint32_t grown = list->cap == 0 ? 8 : list->cap * 2;
        auto *handles = static_cast<msgio_Handle *>(
            libctel::Realloc(list->handles, grown * sizeof(msgio_Handle)));
        if (handles == nullptr) return MSGIO_ERR_NOMEM;
        list->handles = handles;
        list->cap = grown;
    }
    list->handles[list->count++] = handle;
    list->round.closed = msgio::kStale;
    return 0;
}

int32_t msgio_SocketList_Run(msgio_SocketList *list, int32_t timeoutMs) {
    if (list == nullptr || list->freed) return MSGIO_ERR_INVALID;
    const uint64_t closed = msgio::g_closed.load(std::memory_order_acquire);
    if (list->running) return msgio::RunNested(*list, timeoutMs, closed);
    if (list->round.closed != closed && msgio::MakeRound(*list, false, closed).entries == nullptr)
        return list->count == 0 ? 0 : MSGIO_ERR_NOMEM;
    list->running = true;
    const int32_t result = msgio::RunRound(list->round, timeoutMs);
    list->running = false;
    if (list->freed) msgio::Release(list);
    return result;
}

}  // extern "C"
