// Receiving: one read takes as much as the socket holds into the
// connection's buffer, and frames are handed out of that buffer.
#include <errno.h>

#include <cstring>

#include "msgio_internal.h"
#include "msgio_stats.h"

namespace msgio {
namespace {

uint32_t Buffered(const Conn &c) noexcept { return c.rxEnd - c.rxStart; }

// Bytes a frame takes out of the buffer, from its length field: the
// announced length, or just the field when the announced length is below 2.
uint32_t FrameSizeAt(const uint8_t *field) noexcept {
    const uint32_t announced = uint32_t{field[0]} | (uint32_t{field[1]} << 8);
    return announced < 2 ? 2 : announced;
}

int32_t EndReceive(Conn &c, int32_t result, int32_t reason, int32_t err) noexcept {
    c.rxOver = true;
    c.rxResult = result;
    NoteEnd(c, reason, err);
    return result;
}

// Hands the front frame out when it is whole and fits in buffer: copied,
// taken off the receive buffer (an emptied buffer is moved back to its
// start by the next read), counted and traced. 2: handed out; 0: too big
// for buffer; -1: not whole yet.
int32_t TakeFrame(Conn &c, DataStruct &buffer) noexcept {
    const uint32_t n = Buffered(c);
    if (n < 2) return -1;
    const uint32_t size = FrameSizeAt(c.rx + c.rxStart);
    // Too small for the frame: it stays buffered and is announced again.
    if (buffer.capacity < size) return 0;
    if (n < size) return -1;
    std::memcpy(buffer.data, c.rx + c.rxStart, size);
    c.rxStart += size;
    c.bytesOut += size;
    buffer.readOffset = 0;
    buffer.filledLength = size;
    Trace(c.handle, MSGIO_TRACE_RECV, buffer.data, size);
    return 2;
}

// Announces the front frame, reading from the socket until its length
// field is buffered or the socket has nothing more.
int32_t Announce(Conn &c, uint8_t *lengthBuffer, int32_t *count) noexcept {
    for (;;) {
        const uint32_t n = Buffered(c);
        if (n >= 2) {
            std::memcpy(lengthBuffer, c.rx + c.rxStart, 2);
            return 0;
        }
        const int32_t r = Fill(c);
        if (r > 0) continue;
        if (r < 0) return r;
        *count = static_cast<int32_t>(n);
        return 1;
    }
}

// Hands the front frame out, reading from the socket until it is whole or
// the socket has nothing more.
int32_t Take(Conn &c, DataStruct &buffer) noexcept {
    for (;;) {
        const int32_t taken = TakeFrame(c, buffer);
        if (taken >= 0) return taken;
        const int32_t r = Fill(c);
        if (r > 0) continue;
        if (r < 0) return r;
        return 1;
    }
}

}  // namespace

bool HasCompleteFrame(const Conn &c) noexcept {
    const uint32_t n = Buffered(c);
    return n >= 2 && n >= FrameSizeAt(c.rx + c.rxStart);
}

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
    if (c.rxDrained && c.serviceDepth != 0) return 0;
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
    const ssize_t r = SysRead(c.fd, c.rx + c.rxEnd, room);
    if (r > 0) {
        c.rxEnd += static_cast<uint32_t>(r);
        c.bytesRead += static_cast<uint64_t>(r);
        // A short read emptied the socket.
        if (static_cast<uint32_t>(r) < room) c.rxDrained = true;
        return static_cast<int32_t>(r);
    }
    if (r == 0) return EndReceive(c, MSGIO_ERR_CLOSED, MSGIO_CLOSE_PEER, 0);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        c.rxDrained = true;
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
    return msgio::Announce(*conn, lengthBuffer, count);
}

int32_t msgio_RecvExData(msgio_Handle handle, int32_t, DataStruct *buffer) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (buffer == nullptr || buffer->data == nullptr) return MSGIO_ERR_INVALID;
    return msgio::Take(*conn, *buffer);
}

int32_t msgio_RxCounts(msgio_Handle handle, uint64_t *bytesRead, uint64_t *bytesOut) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (bytesRead != nullptr) *bytesRead = conn->bytesRead;
    if (bytesOut != nullptr) *bytesOut = conn->bytesOut;
    return 0;
}

}  // extern "C"
