// The characters a number to dial may hold: the keypad's digits, * and #,
// and + for an international prefix.
#pragma once

#include <string_view>

namespace libctel {

inline constexpr std::string_view kDialCharacters = "0123456789*#+";

// The first character of number that a dial string may not hold, or npos.
constexpr std::size_t FirstNonDialCharacter(std::string_view number) {
    return number.find_first_not_of(kDialCharacters);
}

}  // namespace libctel
