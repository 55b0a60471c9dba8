// Connections: the process-wide connection table, connecting, closing, and
// the per-connection queries for callers with a loop of their own.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/alloc.h"
#include "msgio_internal.h"

namespace msgio {

namespace {

// The open connections with their handles, in no order.
struct Entry {
    msgio_Handle handle;
    Conn *conn;
};

std::mutex g_lock;
Entry *g_entries = nullptr;
uint32_t g_count = 0;
uint32_t g_capacity = 0;
msgio_Handle g_lastHandle = 0;

Entry *Find(msgio_Handle handle) noexcept {
    for (uint32_t i = 0; i < g_count; ++i)
        if (g_entries[i].handle == handle) return &g_entries[i];
    return nullptr;
}

}  // namespace

std::atomic<uint64_t> g_closed{0};
constinit thread_local LastFound t_last{0, nullptr, 0};

int32_t TableInsert(Conn *conn, msgio_Handle *outHandle) noexcept {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_count == g_capacity) {
        const uint32_t grown = g_capacity == 0 ? 8 : g_capacity * 2;
        auto *entries = static_cast<Entry *>(libctel::Realloc(g_entries, grown * sizeof(Entry)));
        if (entries == nullptr) return MSGIO_ERR_NOMEM;
        g_entries = entries;
        g_capacity = grown;
    }
    do {
        g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
    } while (Find(g_lastHandle) != nullptr);
    conn->handle = g_lastHandle;
    g_entries[g_count++] = Entry{conn->handle, conn};
    *outHandle = conn->handle;
    return 0;
}

void TableRemove(msgio_Handle handle) noexcept {
    std::lock_guard<std::mutex> guard(g_lock);
    Entry *at = Find(handle);
    if (at == nullptr) return;
    g_closed.fetch_add(1, std::memory_order_release);
    *at = g_entries[--g_count];
    if (g_count == 0) {
        std::free(g_entries);
        g_entries = nullptr;
        g_capacity = 0;
    }
}

Conn *TableLookUp(msgio_Handle handle) noexcept {
    std::lock_guard<std::mutex> guard(g_lock);
    const Entry *at = Find(handle);
    if (at == nullptr) return nullptr;
    t_last = LastFound{handle, at->conn, g_closed.load(std::memory_order_relaxed)};
    return at->conn;
}

void CloseConn(Conn *conn, int32_t reason, int32_t err) noexcept {
    const msgio_Handle handle = conn->handle;
    const msgio_CloseCallback onClose = conn->onClose;
    void *const arg = conn->arg;
    // The handle is dead before the callback runs: whatever the callback
    // calls with it finds no connection.
    TableRemove(handle);
    // What is still queued gets one last chance, as far as the socket takes it.
    if (conn->txCount != 0 && !conn->txDead) Flush(*conn);
    SysClose(conn->fd);
    DropQueue(*conn);
    std::free(conn);
    if (onClose != nullptr) onClose(handle, arg, reason, err);
}

}  // namespace msgio

using msgio::Conn;

extern "C" {

int32_t msgio_ConnectLocal(const char *path, int32_t mode, msgio_Handle *outHandle, void *arg,
                           msgio_ReadCallback onRead, msgio_CloseCallback onClose) {
    if (path == nullptr || path[0] == '\0' || outHandle == nullptr) return MSGIO_ERR_INVALID;
    if (mode != MSGIO_MODE_LENGTH16LE) return MSGIO_ERR_INVALID;

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const char *root = path[0] == '/' ? std::getenv("TELMUX_ROOT") : nullptr;
    std::size_t rootLen = root == nullptr ? 0 : std::strlen(root);
    while (rootLen > 0 && root[rootLen - 1] == '/') --rootLen;  // "/tmp/x/" as "/tmp/x"
    const std::size_t pathLen = std::strlen(path);
    if (rootLen + pathLen >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;  // tells a caller why, beside the plain MSGIO_ERR_INVALID
        return MSGIO_ERR_INVALID;
    }
    if (rootLen != 0) std::memcpy(addr.sun_path, root, rootLen);
    std::memcpy(addr.sun_path + rootLen, path, pathLen + 1);

    // Everything that can run out of memory comes before the connect, so a
    // failed allocation never leaves a connection behind at the listener.
    auto *conn = static_cast<Conn *>(libctel::Malloc(sizeof(Conn) + msgio::kRxSize));
    if (conn == nullptr) return MSGIO_ERR_NOMEM;
    std::memset(conn, 0, sizeof(Conn));  // the record and its receive buffer: one block
    conn->fd = -1;
    conn->arg = arg;
    conn->onRead = onRead;
    conn->onClose = onClose;
    conn->rx = reinterpret_cast<uint8_t *>(conn + 1);
    conn->txRing = conn->txInline;
    conn->txCap = msgio::kInlineQueue;
    msgio_Handle handle = 0;
    int32_t r = msgio::TableInsert(conn, &handle);
    if (r < 0) {
        std::free(conn);
        return r;
    }

    conn->fd = msgio::SysSocketUnix();
    if (conn->fd < 0) {
        r = errno == ENOMEM || errno == ENOBUFS ? MSGIO_ERR_NOMEM : MSGIO_ERR_FAILED;
    } else if (msgio::SysConnect(conn->fd, &addr, sizeof addr) < 0) {
        msgio::SysClose(conn->fd);
        r = MSGIO_ERR_CONNECT;
    }
    if (r < 0) {
        msgio::TableRemove(handle);
        std::free(conn);
        return r;
    }
    *outHandle = handle;
    return 0;
}

int32_t msgio_Close(msgio_Handle handle) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    msgio::CloseConn(conn, conn->endReason, conn->endErrno);
    return 0;
}

int msgio_GetFd(msgio_Handle handle) {
    const Conn *conn = msgio::TableFind(handle);
    return conn == nullptr ? MSGIO_ERR_BADHANDLE : conn->fd;
}

int32_t msgio_WaitEvents(msgio_Handle handle) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    return conn->txCount != 0 ? (POLLIN | POLLOUT) : POLLIN;
}

int32_t msgio_Pending(msgio_Handle handle) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    int32_t frames = 0;
    for (uint32_t at = conn->rxStart; msgio::CompleteFrameAt(*conn, at); ++frames)
        at += msgio::FrameSizeAt(conn->rx + at);
    return frames;
}

}  // extern "C"
