// Sending: written at once while nothing is queued; what the socket cannot
// take is queued, in order, as the caller's buffers themselves, and flushed
// when the socket is writable.
#include <errno.h>

#include <cstdlib>

#include "common/alloc.h"
#include "msgio_internal.h"

namespace msgio {
namespace {

constexpr char kSourceName[] = "msgio";

void Release(DataStruct *buffer) noexcept { DataStructFreeEx(&buffer, kSourceName, __LINE__); }

uint32_t Unsent(const DataStruct &b) noexcept { return b.filledLength - b.readOffset; }

// The send side failed: nothing more is sent, the queue is dropped. The
// receive side learns of the end by itself (the peer's close reads as EOF).
int32_t SendFailed(Conn &c, int err) noexcept {
    c.txDead = true;
    DropQueue(c);
    if (err == EPIPE || err == ECONNRESET) {
        NoteEnd(c, MSGIO_CLOSE_PEER, err);
        return MSGIO_ERR_CLOSED;
    }
    NoteEnd(c, MSGIO_CLOSE_ERROR, err);
    return MSGIO_ERR_FAILED;
}

// Sends as much of b as the socket takes. Returns 0 (possibly partly sent,
// readOffset moved on) or a negative result when the send side failed.
int32_t SendSome(Conn &c, DataStruct &b) noexcept {
    while (Unsent(b) != 0) {
        const ssize_t r = SysSend(c.fd, b.data + b.readOffset, Unsent(b));
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return SendFailed(c, errno);
        }
        b.readOffset += static_cast<uint32_t>(r);
    }
    return 0;
}

// Room for one more queued buffer. Grows the ring only when it is full,
// which needs buffers already queued: a partly sent buffer always finds
// room, so a failed growth never leaves half a frame on the wire.
bool QueueRoom(Conn &c) noexcept {
    if (c.txCount < c.txCap) return true;
    const uint32_t grown = c.txCap * 2;
    auto *ring = static_cast<DataStruct **>(libctel::Malloc(grown * sizeof(DataStruct *)));
    if (ring == nullptr) return false;
    for (uint32_t i = 0; i < c.txCount; ++i) ring[i] = c.txRing[(c.txHead + i) % c.txCap];
    if (c.txRing != c.txInline) std::free(c.txRing);
    c.txRing = ring;
    c.txCap = grown;
    c.txHead = 0;
    return true;
}

// Why b is not sent but released: a negative result, or 0 for a buffer
// with nothing to send; 1: it goes out. A refusal comes before anything of
// b is written, so a refused frame never leaves a part of itself on the
// wire.
int32_t Refusal(const Conn *c, const DataStruct &b) noexcept {
    if (c == nullptr) return MSGIO_ERR_BADHANDLE;
    if (b.data == nullptr || b.readOffset > b.filledLength || b.filledLength > b.capacity)
        return MSGIO_ERR_INVALID;
    if (c->txDead) return c->endReason == MSGIO_CLOSE_ERROR ? MSGIO_ERR_FAILED : MSGIO_ERR_CLOSED;
    if (Unsent(b) == 0) return 0;
    return Unsent(b) > MSGIO_SEND_QUEUE_LIMIT - c->txBytes ? MSGIO_ERR_QUEUEFULL : 1;
}

void Enqueue(Conn &c, DataStruct *b) noexcept {
    c.txRing[(c.txHead + c.txCount) % c.txCap] = b;
    ++c.txCount;
    c.txBytes += Unsent(*b);
}

}  // namespace

void DropQueue(Conn &c) noexcept {
    while (c.txCount != 0) {
        Release(c.txRing[c.txHead]);
        c.txHead = (c.txHead + 1) % c.txCap;
        --c.txCount;
    }
    c.txHead = 0;
    c.txBytes = 0;
    if (c.txRing != c.txInline) std::free(c.txRing);
    c.txRing = c.txInline;
    c.txCap = kInlineQueue;
}

void Flush(Conn &c) noexcept {
    while (c.txCount != 0) {
        DataStruct *head = c.txRing[c.txHead];
        const uint32_t before = Unsent(*head);
        if (SendSome(c, *head) < 0) return;  // the queue is gone with the send side
        c.txBytes -= before - Unsent(*head);
        if (Unsent(*head) != 0) return;  // the socket is full
        c.txHead = (c.txHead + 1) % c.txCap;
        --c.txCount;
        Release(head);
    }
    c.txHead = 0;
}

}  // namespace msgio

using msgio::Conn;

extern "C" {

DataStruct *msgio_AllocData(msgio_Handle handle, uint32_t size) {
    if (msgio::TableFind(handle) == nullptr) return nullptr;
    return DataStructAllocEx(size, msgio::kSourceName, __LINE__);
}

int32_t msgio_SendData(msgio_Handle handle, DataStruct *buffer) {
    if (buffer == nullptr) return MSGIO_ERR_INVALID;
    Conn *conn = msgio::TableFind(handle);
    const int32_t refusal = msgio::Refusal(conn, *buffer);
    if (refusal <= 0) {
        msgio::Release(buffer);
        return refusal;
    }
    Conn &c = *conn;
    const uint32_t n = msgio::Unsent(*buffer);
    msgio::Trace(handle, MSGIO_TRACE_SEND, buffer->data + buffer->readOffset, n);
    if (c.txCount == 0) {
        const int32_t r = msgio::SendSome(c, *buffer);
        if (r < 0 || msgio::Unsent(*buffer) == 0) {
            msgio::Release(buffer);
            return r;
        }
    } else if (!msgio::QueueRoom(c)) {
        msgio::Release(buffer);
        return MSGIO_ERR_NOMEM;
    }
    msgio::Enqueue(c, buffer);
    return 0;
}

}  // extern "C"
