// Dial by phone-book entry: the number comes from the device's local store
// under TELMUX_ROOT, the same store the library's phone-book functions use.
// The request's book byte (the library sends its low four bits) names the
// store's book with that number (0 to 15: the local lists' book 0 and the
// books of users 1 to 15), the entry id the entry, and the number index the
// entry's <number> element counted from 0 in document order; the entry's
// first <name> element gives the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct BookNumber {
    std::string number, name;  // Latin-1, as the store keeps them
};

// None when the entry or that number is missing, or the number is empty.
std::optional<BookNumber> LookUpBookNumber(uint8_t book, uint16_t entryId, uint16_t numberIndex);
// The same on an entry's text.
std::optional<BookNumber> NumberInEntry(std::string_view text, uint16_t numberIndex);

}  // namespace sim
