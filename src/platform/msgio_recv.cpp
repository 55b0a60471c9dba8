// Receiving: one read takes as much as the socket holds into the
// connection's buffer, and frames are handed out of that buffer.
#include <errno.h>

#include <cstring>

#include "common/small_copy.h"
#include "msgio_internal.h"
#include "msgio_stats.h"

namespace msgio {
namespace {

uint32_t Buffered(const Conn &c) noexcept { return c.rxEnd - c.rxStart; }

// Bytes the frame at offset takes out of the buffer: its announced length,
// or just the length field when the announced length is below 2.
uint32_t FrameSizeAt(const uint8_t *field) noexcept {
    // One 2-byte load on little-endian hosts.
    const uint32_t announced = uint32_t{field[0]} | (uint32_t{field[1]} << 8);
    return announced < 2 ? 2 : announced;
}
uint32_t FrameSize(const Conn &c, uint32_t offset) noexcept { return FrameSizeAt(c.rx + offset); }

int32_t EndReceive(Conn &c, int32_t result, int32_t reason, int32_t err) noexcept {
    c.rxOver = true;
    c.rxResult = result;
    NoteEnd(c, reason, err);
    return result;
}

}  // namespace

bool HasCompleteFrame(const Conn &c) noexcept {
    const uint32_t n = Buffered(c);
    return n >= 2 && n >= FrameSize(c, c.rxStart);
}

int32_t CountCompleteFrames(const Conn &c) noexcept {
    int32_t frames = 0;
    uint32_t at = c.rxStart;
    while (c.rxEnd - at >= 2) {
        const uint32_t size = FrameSize(c, at);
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

namespace {

// The bookkeeping of handing out the front frame of size bytes: taken off
// the receive buffer (an emptied buffer is moved back to its start by the
// next read), counted, and announced in the caller's buffer record. The
// bytes are copied by the caller.
inline void Consume(Conn &c, DataStruct &buffer, uint32_t size) noexcept {
    c.rxStart += size;
    c.bytesOut += size;
    buffer.readOffset = 0;
    buffer.filledLength = size;
}

// Hands out the whole frame of size bytes at from, the front of the
// buffer, into buffer, which holds at least size bytes.
int32_t HandOut(Conn &c, DataStruct &buffer, const uint8_t *from, uint32_t size) noexcept {
    Consume(c, buffer, size);
    libctel::CopySmall(buffer.data, from, size);
    Trace(c.handle, MSGIO_TRACE_RECV, buffer.data, size);
    return 2;
}

// Hands the front frame out when it is whole and fits in buffer.
// 2: handed out; 0: too big for buffer; -1: not whole yet.
inline int32_t TakeFrame(Conn &c, DataStruct &buffer) noexcept {
    const uint32_t n = Buffered(c);
    if (n < 2) return -1;
    const uint32_t size = FrameSize(c, c.rxStart);
    // Too small for the frame: it stays buffered and is announced again.
    if (buffer.capacity < size) return 0;
    if (n < size) return -1;
    return HandOut(c, buffer, c.rx + c.rxStart, size);
}

// The paths that need the socket, apart from the buffered cases the calls
// below answer themselves.
[[gnu::noinline]] int32_t AnnounceFromSocket(Conn &c, uint8_t *lengthBuffer,
                                             int32_t *count) noexcept {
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

[[gnu::noinline]] int32_t TakeFromSocket(Conn &c, DataStruct &buffer) noexcept {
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

}  // namespace msgio

using msgio::Conn;

extern "C" {

int32_t msgio_RecvEx(msgio_Handle handle, int32_t, uint8_t *lengthBuffer, int32_t *count) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (lengthBuffer == nullptr || count == nullptr || *count != 2) return MSGIO_ERR_INVALID;
    Conn &c = *conn;
    if (c.rxEnd - c.rxStart >= 2) {
        // One 2-byte store: a caller that loads the field as one number
        // right after gets it forwarded from the store, without a stall.
        std::memcpy(lengthBuffer, c.rx + c.rxStart, 2);
        return 0;
    }
    return msgio::AnnounceFromSocket(c, lengthBuffer, count);
}

int32_t msgio_RecvExData(msgio_Handle handle, int32_t, DataStruct *buffer) {
    Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (buffer == nullptr) return MSGIO_ERR_INVALID;
    Conn &c = *conn;
    const uint32_t start = c.rxStart;
    const uint32_t n = c.rxEnd - start;
    // The length field is read before n is known to cover it: the spare
    // bytes behind the buffer keep that read inside the block, and a frame
    // that is not whole (n below its size, which is at least 2) is not
    // taken.
    const uint8_t *from = c.rx + start;
    const uint32_t size = msgio::FrameSizeAt(from);
    uint8_t *to = buffer->data;
    if (size <= n && size <= msgio::kSmallFrame && buffer->capacity >= msgio::kSmallFrame &&
        to != nullptr && msgio::g_trace.load(std::memory_order_acquire) == nullptr) [[likely]] {
        // A small whole frame, no trace: the common case, handed out here.
        msgio::Consume(c, *buffer, size);
        // The bytes behind the frame that go along are the receive
        // buffer's own and land inside the caller's capacity, behind its
        // filled length.
        std::memcpy(to, from, msgio::kSmallFrame);
        return 2;
    }
    if (to == nullptr) return MSGIO_ERR_INVALID;
    return msgio::TakeFromSocket(c, *buffer);
}

int32_t msgio_RxCounts(msgio_Handle handle, uint64_t *bytesRead, uint64_t *bytesOut) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (bytesRead != nullptr) *bytesRead = conn->bytesRead;
    if (bytesOut != nullptr) *bytesOut = conn->bytesOut;
    return 0;
}

}  // extern "C"
