// DispatchTable: per message type, the minimum frame length, the handler
// slot that must be set, whether class-0x81 notices are accepted, and the
// decoder. A row with minLength 0 marks a type the library ignores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "../events/decoders.h"
#include "byte_order.h"

namespace libctel {

struct DispatchRow {
    uint8_t minLength;  // 0: type ignored
    uint8_t slot;       // handler slot 0..38
    bool notice;        // class 0x81 accepted too
    Decoder decode;
};

inline constexpr std::size_t kTypeCount = 132;
inline constexpr std::size_t kSlotCount = 39;

namespace slot {
inline constexpr uint8_t kOnClosed = 0, kOnListInfo = 14, kReserved17 = 17, kOnListWrite = 18,
                         kOnError = 37;
}

constexpr std::array<DispatchRow, kTypeCount> MakeDispatchTable() {
    std::array<DispatchRow, kTypeCount> t{};
    auto row = [&t](uint8_t type, uint8_t minLength, uint8_t slot, bool notice, Decoder d) {
        t[type] = DispatchRow{minLength, slot, notice, d};
    };
    row(0, 8, 6, false, DecodeRegister);
    row(1, 8, 7, false, DecodeGetProfile);
    row(3, 10, 8, false, DecodePhonePreferences);
    row(8, 10, 1, true, DecodeUserCreateRename);
    row(9, 6, 2, false, DecodeUserList);
    row(10, 9, 3, true, DecodeUserRemove);
    row(11, 10, 4, true, DecodeUserCreateRename);
    row(12, 9, 5, false, DecodeUserGetName);
    row(16, 9, 9, false, DecodeDial);
    row(18, 24, 10, false, DecodeConnectInd);
    row(19, 7, 11, false, DecodeEvent19);
    row(20, 28, 12, false, DecodeCallInfo);
    row(21, 5, 13, false, DecodeCallProgress);
    row(23, 6, 32, false, DecodeSnoop);
    row(36, 6, 14, true, DecodeListInfo);
    row(37, 15, 16, false, DecodeListEntry);
    row(39, 6, 14, true, DecodeListInfo);
    row(40, 15, 16, false, DecodeListEntry);
    row(51, 5, 19, false, DecodeEvent51);
    row(64, 6, 14, true, DecodeListInfo);
    row(65, 15, 16, false, DecodeListEntry);
    row(80, 6, 15, false, DecodeListRemove);
    row(81, 6, 15, false, DecodeListRemove);
    row(82, 6, 15, false, DecodeListRemove);
    row(89, 22, 36, false, DecodeEvent89);
    row(96, 10, 20, false, DecodeMenu);
    row(97, 45, 23, false, DecodeTextPair);
    row(98, 13, 24, false, DecodeByteRecord);
    row(99, 19, 25, false, DecodeDatedText);
    row(100, 5, 26, false, DecodeVoiceData);
    row(101, 6, 27, false, DecodeUserUserData);
    row(102, 5, 28, false, DecodeEvent102);
    row(105, 6, 35, false, DecodeText);
    row(112, 14, 21, true, DecodeNoRingtime);
    row(113, 6, 22, false, DecodeNoRingtimeWrite);
    row(114, 6, 29, false, DecodeMailAccounts);
    row(116, 6, 30, false, DecodeRSSConfig);
    row(119, 229, 31, true, DecodeAlarmClock);
    row(121, 8, 33, true, DecodeTamMonitor);
    row(128, 6, 34, true, DecodeDiversionList);
    row(131, 4, 38, false, DecodeEvent131);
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
        // Slots served outside the table never appear in it.
        if (r.slot == slot::kOnClosed || r.slot == slot::kReserved17 ||
            r.slot == slot::kOnListWrite || r.slot == slot::kOnError)
            return false;
    }
    return used == 41;
}
constexpr bool NoticeTypesAre(std::initializer_list<uint8_t> types) {
    std::size_t n = 0;
    for (std::size_t t = 0; t < kTypeCount; ++t) n += DispatchTable[t].notice ? 1 : 0;
    for (uint8_t t : types)
        if (!DispatchTable[t].notice) return false;
    return n == types.size();
}
}  // namespace detail
static_assert(detail::RowsWellFormed(), "41 rows in use, slots in range, none of 0/17/18/37");
static_assert(detail::NoticeTypesAre({8, 10, 11, 36, 39, 64, 112, 119, 121, 128}),
              "class-0x81 notices are accepted for exactly these types");

// Handler slot n is the n-th member of ctel_Handlers, every member a function
// pointer (dispatch.cpp checks each one's place), so a slot is looked at by
// its offset rather than by a switch over 39 names, a jump per frame.
using AnyHandler = int (*)(void *);
inline constexpr std::size_t kSlotBytes = sizeof(AnyHandler);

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
