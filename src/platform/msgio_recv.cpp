// Receiving: one read takes as much as the socket holds into the
// connection's buffer, and frames are handed out of that buffer.
#include <errno.h>

#include <cstring>

#include "msgio_internal.h"
#include "msgio_stats.h"

namespace msgio {
namespace {

int32_t EndReceive(Conn &c, int32_t result, int32_t reason, int32_t err) noexcept {
    c.rxOver = true;
    c.rxResult = result;
    NoteEnd(c, reason, err);
    return result;
}

// Reads until at least need bytes (at most a frame's) are buffered. 1: they
// are; 0: nothing more for now; < 0: the receive side is over.
[[gnu::noinline]] int32_t ReadUntil(Conn &c, uint32_t need) noexcept {
    while (Buffered(c) < need) {
        const int32_t r = Fill(c);
        if (r <= 0) return r;
    }
    return 1;
}

// The same for the receive calls, inline: the accepted path finds its bytes
// buffered, and "nothing more" is known without a read once a read of this
// service round has emptied the socket.
inline int32_t Have(Conn &c, uint32_t need) noexcept {
    if (Buffered(c) >= need) return 1;
    return c.rxDrained ? 0 : ReadUntil(c, need);
}

// Hands the whole front frame out: copied, taken off the buffer (an emptied
// buffer is moved back to its start by the next read), counted and traced.
int32_t Take(Conn &c, DataStruct &buffer, uint32_t size) noexcept {
    std::memcpy(buffer.data, c.rx + c.rxStart, size);
    c.rxStart += size;
    c.bytesOut += size;
    buffer.readOffset = 0;
    buffer.filledLength = size;
    Trace(c.handle, MSGIO_TRACE_RECV, buffer.data, size);
    return 2;
}

}  // namespace

int32_t CountCompleteFrames(const Conn &c) noexcept {
    int32_t frames = 0;
    uint32_t at = c.rxStart;
    while (c.rxEnd - at >= 2) {
        const uint32_t size = FrameSizeAt(c.rx + at);
        if (c.rxEnd - at < size) break;
        at += size;
        ++frames;
    }
    return frames;
}

int32_t Fill(Conn &c) noexcept {
    if (c.rxOver) return c.rxResult;
    if (c.rxDrained) return 0;
    // Only an incomplete frame is left when a read is needed: move it to the
    // front, so the whole rest of the buffer takes the read.
    if (c.rxStart != 0) {
        const uint32_t n = Buffered(c);
        if (n != 0) std::memmove(c.rx, c.rx + c.rxStart, n);
        c.rxStart = 0;
        c.rxEnd = n;
    }
    const uint32_t room = kRxSize - c.rxEnd;
    if (room == 0) return 0;  // a complete frame is buffered: nothing to read for
    ssize_t r = SysRead(c.fd, c.rx + c.rxEnd, room);
    while (r < 0 && errno == EINTR) r = SysRead(c.fd, c.rx + c.rxEnd, room);
    if (r > 0) {
        c.rxEnd += static_cast<uint32_t>(r);
        c.bytesRead += static_cast<uint64_t>(r);
        // A short read emptied the socket.
        if (static_cast<uint32_t>(r) < room) c.rxDrained = c.serviceDepth != 0;
        return static_cast<int32_t>(r);
    }
    if (r == 0) return EndReceive(c, MSGIO_ERR_CLOSED, MSGIO_CLOSE_PEER, 0);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        c.rxDrained = c.serviceDepth != 0;
        return 0;
    }
    if (errno == ECONNRESET) return EndReceive(c, MSGIO_ERR_CLOSED, MSGIO_CLOSE_PEER, errno);
    return EndReceive(c, MSGIO_ERR_FAILED, MSGIO_CLOSE_ERROR, errno);
}

}  // namespace msgio

using msgio::Conn;

extern "C" {

int32_t msgio_RecvEx(msgio_Handle handle, int32_t, uint8_t *lengthBuffer, int32_t *count) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (lengthBuffer == nullptr || count == nullptr || *count != 2) return MSGIO_ERR_INVALID;
    Conn &c = *conn;
    const int32_t r = msgio::Have(c, 2);
    if (r < 0) return r;
    if (r == 0) {
        *count = static_cast<int32_t>(msgio::Buffered(c));
        return 1;
    }
    std::memcpy(lengthBuffer, c.rx + c.rxStart, 2);
    return 0;
}

int32_t msgio_RecvExData(msgio_Handle handle, int32_t, DataStruct *buffer) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (buffer == nullptr || buffer->data == nullptr) return MSGIO_ERR_INVALID;
    Conn &c = *conn;
    int32_t r = msgio::Have(c, 2);
    if (r > 0) {
        const uint32_t size = msgio::FrameSizeAt(c.rx + c.rxStart);
        if (buffer->capacity < size) return 0;  // it stays buffered, announced again
        r = msgio::Have(c, size);
        if (r > 0) return msgio::Take(c, *buffer, size);
    }
    return r < 0 ? r : 1;
}

int32_t msgio_RxCounts(msgio_Handle handle, uint64_t *bytesRead, uint64_t *bytesOut) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (bytesRead != nullptr) *bytesRead = conn->bytesRead;
    if (bytesOut != nullptr) *bytesOut = conn->bytesOut;
    return 0;
}

}  // extern "C"
