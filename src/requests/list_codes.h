// ListCodes: the message types of the daemon's three call lists, by list
// index. The list requests send them; the list event decoders map a
// frame's type back to its list index with the same table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libctel {

// Columns of a ListCodes row.
enum ListOp : std::size_t { kListInfo, kListEntry, kListClear, kListRemove, kListSetFlags };

inline constexpr std::size_t kDaemonLists = 3;
inline constexpr std::size_t kListOps = 5;
// Bit of a list index that names a list of the local phone-book store.
inline constexpr int32_t kLocalListBit = 0x10;

// 0: the list has no such request (list 0 has no flags).
inline constexpr uint8_t ListCodes[kDaemonLists][kListOps] = {
    {36, 37, 38, 80, 0},
    {39, 40, 41, 81, 84},
    {64, 65, 66, 82, 85},
};

// Type 0 is registration: a list request must never send it by accident.
consteval bool OnlyListZeroLacksFlags() {
    for (std::size_t list = 0; list < kDaemonLists; ++list)
        for (std::size_t op = 0; op < kListOps; ++op)
            if ((ListCodes[list][op] == 0) != (list == 0 && op == kListSetFlags)) return false;
    return true;
}
static_assert(OnlyListZeroLacksFlags(), "only list 0 may lack a request type");

// No type names two things: a type maps back to one list and one operation.
consteval bool TypesAreDistinct() {
    for (std::size_t a = 0; a < kDaemonLists * kListOps; ++a)
        for (std::size_t b = a + 1; b < kDaemonLists * kListOps; ++b) {
            const uint8_t ta = ListCodes[a / kListOps][a % kListOps];
            if (ta != 0 && ta == ListCodes[b / kListOps][b % kListOps]) return false;
        }
    return true;
}
static_assert(TypesAreDistinct(), "a list type appears twice");

}  // namespace libctel
