// ListCodes: the message types of the daemon's three call lists, by list
// index, as the message list gives them (protocol/messages.h). The list
// requests send them; the list event decoders map a frame's type back to
// its list index with the same table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/messages.h"

namespace libctel {

// Columns of a ListCodes row.
using msg::ListOp;
using enum msg::ListOp;

inline constexpr std::size_t kDaemonLists = msg::kCallLists;
// Bit of a list index that names a list of the local phone-book store.
inline constexpr int32_t kLocalListBit = 0x10;

// 0: the list has no such request (list 0 has no flags).
inline constexpr msg::CallListTable ListCodes = msg::kCallListTypes;

}  // namespace libctel
