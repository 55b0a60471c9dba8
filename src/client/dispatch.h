// DispatchTable: per message type, the minimum frame length, the handler
// slot that must be set, whether class-0x81 notices are accepted, and the
// decoder. A row with minLength 0 marks a type the library ignores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "byte_order.h"
#include "ctel_slots.hpp"
#include "events/decoders.h"

namespace libctel {

struct DispatchRow {
    uint8_t minLength;  // 0: type ignored
    uint8_t slot;       // handler slot 0..38
    bool notice;        // class 0x81 accepted too
    Decoder decode;
};

// Counts the design fixes: a row per type up to the largest event type the
// library decodes, a slot per member of ctel_Handlers. The list is checked
// against both below.
inline constexpr std::size_t kTypeCount = 132;
inline constexpr std::size_t kSlotCount = 39;
static_assert(kSlotCount == ctel::slot::kCount, "the list has a row per slot of ctel_Handlers");

// The slots served outside the table: the connection's end, the reserved
// slot, local list writes and errors.
inline constexpr uint8_t kSlotsOutsideTable[] = {ctel::slot::OnClosed, ctel::slot::Reserved17,
                                                 ctel::slot::OnListWrite, ctel::slot::OnError};

// Handler slot n is the n-th member of ctel_Handlers, every member a function
// pointer (dispatch.cpp checks each one's place against the message list), so
// a slot is looked at by its offset rather than by a switch over 39 names, a
// jump per frame.
using AnyHandler = int (*)(void *);
inline constexpr std::size_t kSlotBytes = sizeof(AnyHandler);

// The rows come from the message list, one per event type.
inline constexpr std::size_t kEventRows = 0
#define CTEL_EVENT(type, notice, minLength, member, decoder, layout) +1
#include "ctel_messages.def"
    ;
constexpr std::size_t LargestEventType() {
    constexpr std::size_t types[] = {
#define CTEL_EVENT(type, notice, minLength, member, decoder, layout) type,
#include "ctel_messages.def"
    };
    std::size_t largest = 0;
    for (std::size_t t : types) largest = t > largest ? t : largest;
    return largest;
}
static_assert(LargestEventType() < kTypeCount, "the table has a row for every listed event type");
constexpr std::array<DispatchRow, kTypeCount> MakeDispatchTable() {
    std::array<DispatchRow, kTypeCount> t{};
#define CTEL_EVENT(type, notice, minLength, member, decoder, layout) \
    t[type] = DispatchRow{minLength, ctel::slot::member, notice != 0, decoder};
#include "ctel_messages.def"
    return t;
}

inline constexpr std::array<DispatchRow, kTypeCount> DispatchTable = MakeDispatchTable();

// The table's shape, checked where it is written.
namespace detail {
constexpr bool RowsWellFormed() {
    std::size_t used = 0;
    for (const DispatchRow &r : DispatchTable) {
        if (r.minLength == 0) {
            if (r.slot != 0 || r.notice) return false;
            continue;
        }
        ++used;
        if (r.minLength < kHeaderSize || r.slot >= kSlotCount) return false;
        for (uint8_t outside : kSlotsOutsideTable)
            if (r.slot == outside) return false;
    }
    return used == kEventRows;
}
}  // namespace detail
static_assert(detail::RowsWellFormed(),
              "one row per listed type, slots in range, none served outside");

// Whether handler slot 0..38 of the table is set. Only the table's slots
// come here, and RowsWellFormed keeps those below kSlotCount, so the slot
// is not checked again per frame.
inline bool SlotSet(const ctel_Handlers &handlers, uint8_t slot) noexcept {
    AnyHandler handler = nullptr;
    std::memcpy(&handler, reinterpret_cast<const unsigned char *>(&handlers) + slot * kSlotBytes,
                sizeof handler);
    return handler != nullptr;
}

// Checks and decodes one received frame (the frame-level entry point of the
// read pass, also used by tests and fuzzers on frames in memory):
// length field, acceptance by class and type, table row, handler slot,
// minimum length, then the type's decoder.
Flow DispatchFrame(ctel_Client &client, std::span<const uint8_t> frame) noexcept;

// The body of DispatchFrame, inline in the read pass: a frame of a few
// bytes costs little more than these checks.
inline Flow CheckAndDecode(ctel_Client &client, std::span<const uint8_t> bytes) noexcept {
    const Frame frame{bytes.data(), bytes.size()};
    if (frame.size < kHeaderSize || LoadU16LE(frame.data) != frame.size) [[unlikely]]
        return Fail(client, CTEL_ERR_FORMAT, frame);

    const uint8_t type = frame.Type();
    const uint8_t cls = frame.Class();
    if (type >= kTypeCount) [[unlikely]]
        return Flow::kNext;
    const DispatchRow &row = DispatchTable[type];
    if (cls != kClassAnswer) [[unlikely]] {
        if (cls != kClassNotice || !row.notice) return Flow::kNext;
    }
    if (row.minLength == 0 || client.handlers == nullptr || !SlotSet(*client.handlers, row.slot))
        [[unlikely]]
        return Flow::kNext;
    if (frame.size < row.minLength) [[unlikely]]
        return Fail(client, CTEL_ERR_SHORT, frame);
    return row.decode(client, frame);
}

}  // namespace libctel
