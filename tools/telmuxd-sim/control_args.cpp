/*
 * Turns the words of a control command into numbers and durations: checks give a reason text,
 * readers the value, all on std::from_chars, so blanks and trailing characters make a word bad.
 */
#include "control_args.h"

#include <charconv>
#include <climits>

namespace sim {

bool ParseUnsigned(std::string_view s, unsigned long max, unsigned long &out) {
    if (s.empty()) return false;
    // from_chars takes neither a plus nor a minus here. A number above max is refused after out
    // has been written, so out counts only on true.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

unsigned Unsigned(std::string_view s) {
    unsigned long v = 0;
    ParseUnsigned(s, ULONG_MAX, v);
    return static_cast<unsigned>(v);
}

std::string IsPrefixed(const std::string &s, std::string_view prefix, unsigned long min,
                       unsigned long max) {
    unsigned long v = 0;
    // The prefix test comes first: substr would throw on a word shorter than the prefix.
    if (!s.starts_with(prefix) ||
        !ParseUnsigned(std::string_view(s).substr(prefix.size()), max, v) || v < min)
        return "bad " + std::string(prefix) + " argument '" + s + "' (" + std::string(prefix) +
               std::to_string(min) + " to " + std::to_string(max) + ")";
    return {};
}
std::string IsUnsigned(const std::string &s, const char *what, unsigned long min,
                       unsigned long max) {
    unsigned long v = 0;
    if (!ParseUnsigned(s, max, v) || v < min)
        return "bad " + std::string(what) + " '" + s + "' (" + std::to_string(min) + " to " +
               std::to_string(max) + ")";
    return {};
}
// "2", "2.5", "0.125": seconds, at most maxSeconds, to the millisecond.
bool ParseSeconds(const std::string &s, double maxSeconds, std::chrono::milliseconds &out) {
    double v = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // The negated comparison also refuses NaN, which from_chars can read.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !(v >= 0) || v > maxSeconds)
        return false;
    // Adding 0.5 rounds to the nearest millisecond: 0.0126 gives 13.1, cut to 13.
    out = std::chrono::milliseconds(static_cast<long long>(v * 1000 + 0.5));
    return true;
}

}  // namespace sim
