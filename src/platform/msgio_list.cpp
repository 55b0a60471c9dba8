// Servicing connections, and the caller's socket list and its loop.
//
// Callbacks may close any connection (their own included), open and add new
// ones, and send. So nothing here holds a connection record across a
// callback: connections are named by handle and looked up again afterwards
// (TableFind, without the lock), and a closed connection's handle finds nothing.
#include <errno.h>
#include <poll.h>

#include <cstdlib>

#include "common/alloc.h"
#include "msgio_internal.h"

struct msgio_SocketList {
    msgio_Handle *handles;
    uint32_t count;
    uint32_t cap;
    // Scratch of the outermost running loop, kept from run to run.
    void *scratch;
    uint32_t scratchCap;
    uint32_t runDepth;  // > 0 while msgio_SocketList_Run runs
    bool freed;         // msgio_SocketList_Free ran inside a callback of the loop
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
    for (uint32_t i = 0; i < list.count; ++i) {
        if (TableFind(list.handles[i]) != nullptr) list.handles[kept++] = list.handles[i];
    }
    list.count = kept;
}

void Release(msgio_SocketList *list) noexcept {
    std::free(list->handles);
    std::free(list->scratch);
    std::free(list);
}

// Services a connection with the poll events seen for it (0: none polled).
// Returns 1 when the read callback ran, 0 when nothing was to do,
// MSGIO_ERR_BADHANDLE for a handle that is not open.
int32_t ServiceConn(msgio_Handle handle, short revents) noexcept {
    Conn *conn = TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (conn->txCount != 0 && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) Flush(*conn);
    if ((revents & kReadEvents) == 0 && !ReadyWithoutPoll(*conn)) return 0;

    const uint64_t outBefore = conn->bytesOut;
    if (conn->serviceDepth++ == 0) conn->rxDrained = false;
    if (conn->onRead != nullptr) {
        conn->onRead(handle, conn->arg);
        // The callback may have closed the connection: look it up again.
        conn = TableFind(handle);
        if (conn == nullptr) return 1;
    }
    Conn &c = *conn;
    if (--c.serviceDepth == 0) c.rxDrained = false;
    const bool progress = c.bytesOut != outBefore;  // every frame handed out has bytes
    // The peer hung up and the callback took nothing: read once here, so a
    // close is noticed even when the callback does not read.
    if (!progress && !c.rxOver && (revents & (POLLHUP | POLLERR)) != 0 && !HasCompleteFrame(c))
        Fill(c);

    // The receive side is over: close once the buffered frames are taken,
    // or when the callback takes none of them (it never will).
    if (c.serviceDepth == 0 && c.rxOver && (!HasCompleteFrame(c) || !progress))
        CloseConn(&c, CloseReason(c), c.endErrno);
    return 1;
}

// One round's working set: the poll entries, and for each the handle it
// belongs to and whether it was ready before the poll. Callbacks may change
// the list while the round runs; the round works on this snapshot.
struct Round {
    struct pollfd *fds;
    msgio_Handle *handles;
    uint8_t *ready;
};

constexpr std::size_t kEntrySize = sizeof(struct pollfd) + sizeof(msgio_Handle) + 1;

Round Carve(void *scratch, uint32_t n) noexcept {
    auto *fds = static_cast<struct pollfd *>(scratch);
    auto *handles = reinterpret_cast<msgio_Handle *>(fds + n);
    auto *ready = reinterpret_cast<uint8_t *>(handles + n);
    return Round{fds, handles, ready};
}

// One wait and one round of service over the list's connections.
int32_t RunRound(const msgio_SocketList &list, Round round, int32_t timeoutMs) noexcept {
    const uint32_t n = list.count;
    bool readyNow = false;
    for (uint32_t i = 0; i < n; ++i) {
        const Conn *c = TableFind(list.handles[i]);  // open: the list was just compacted
        round.handles[i] = list.handles[i];
        round.fds[i].fd = c->fd;
        round.fds[i].events = static_cast<short>(c->txCount != 0 ? (POLLIN | POLLOUT) : POLLIN);
        round.fds[i].revents = 0;
        round.ready[i] = ReadyWithoutPoll(*c) ? 1 : 0;
        readyNow = readyNow || round.ready[i] != 0;
    }
    // Buffered frames need no wait: they are serviced along with whatever
    // the poll finds ready now.
    const int r = SysPoll(round.fds, n, readyNow ? 0 : timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : MSGIO_ERR_FAILED;

    int32_t serviced = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (round.fds[i].revents == 0 && round.ready[i] == 0) continue;
        if (ServiceConn(round.handles[i], round.fds[i].revents) >= 0) ++serviced;
    }
    return serviced;
}

}  // namespace
}  // namespace msgio

using msgio::Conn;

extern "C" {

int32_t msgio_Service(msgio_Handle handle) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    struct pollfd p = {conn->fd,
                       static_cast<short>(conn->txCount != 0 ? (POLLIN | POLLOUT) : POLLIN), 0};
    while (msgio::SysPoll(&p, 1, 0) < 0) {
        p.revents = 0;  // a failed poll reports nothing
        if (errno != EINTR) break;
    }
    return msgio::ServiceConn(handle, p.revents);
}

msgio_SocketList *msgio_SocketList_New(void) {
    auto *list = static_cast<msgio_SocketList *>(libctel::Calloc(1, sizeof(msgio_SocketList)));
    return list;
}

void msgio_SocketList_Free(msgio_SocketList *list) {
    if (list == nullptr || list->freed) return;
    list->freed = true;  // refuses further additions, also from close callbacks
    while (list->count != 0) {
        const msgio_Handle handle = list->handles[--list->count];
        msgio_Close(handle);
    }
    // Inside the loop's own callbacks the loop releases the list as it unwinds.
    if (list->runDepth == 0) msgio::Release(list);
}

int32_t msgio_SocketList_Add(msgio_SocketList *list, msgio_Handle handle) {
    if (list == nullptr || list->freed) return MSGIO_ERR_INVALID;
    if (msgio::TableFind(handle) == nullptr) return MSGIO_ERR_BADHANDLE;
    msgio::Compact(*list);
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->handles[i] == handle) return 0;
    }
    if (list->count == list->cap) {
        const uint32_t grown = list->cap == 0 ? 8 : list->cap * 2;
        auto *handles = static_cast<msgio_Handle *>(
            libctel::Realloc(list->handles, grown * sizeof(msgio_Handle)));
        if (handles == nullptr) return MSGIO_ERR_NOMEM;
        list->handles = handles;
        list->cap = grown;
    }
    list->handles[list->count++] = handle;
    return 0;
}

int32_t msgio_SocketList_Run(msgio_SocketList *list, int32_t timeoutMs) {
    if (list == nullptr || list->freed) return MSGIO_ERR_INVALID;
    msgio::Compact(*list);
    const uint32_t n = list->count;
    if (n == 0) return 0;

    // The outermost loop reuses the list's scratch; a loop run from inside
    // a callback has its own.
    void *scratch = nullptr;
    const bool nested = list->runDepth != 0;
    if (nested) {
        scratch = libctel::Malloc(n * msgio::kEntrySize);
        if (scratch == nullptr) return MSGIO_ERR_NOMEM;
    } else {
        if (list->scratchCap < n) {
            void *grown = libctel::Malloc(list->cap * msgio::kEntrySize);
            if (grown == nullptr) return MSGIO_ERR_NOMEM;
            std::free(list->scratch);
            list->scratch = grown;
            list->scratchCap = list->cap;
        }
        scratch = list->scratch;
    }

    ++list->runDepth;
    const int32_t result = msgio::RunRound(*list, msgio::Carve(scratch, n), timeoutMs);
    --list->runDepth;
    if (nested) std::free(scratch);
    if (list->freed && list->runDepth == 0) msgio::Release(list);
    return result;
}

}  // extern "C"
