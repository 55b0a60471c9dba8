// Checks and readers of control command arguments, shared by the command
// tables: a check returns "" when the word is good, else the reason.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace sim {

// A decimal number up to max; false when s is none.
bool ParseUnsigned(std::string_view s, unsigned long max, unsigned long &out);
// The value of a word a check accepted.
unsigned Unsigned(std::string_view s);
// "conn:N" with N from min to max.
std::string IsPrefixed(const std::string &s, std::string_view prefix, unsigned long min,
                       unsigned long max);
// A number from min to max; what names it in the reason.
std::string IsUnsigned(const std::string &s, const char *what, unsigned long min,
                       unsigned long max);
// "2", "2.5", "0.125": seconds from 0 to maxSeconds, to the millisecond.
bool ParseSeconds(const std::string &s, double maxSeconds, std::chrono::milliseconds &out);

}  // namespace sim
