// Running decoder cases: a frame is fed as a read pass would feed it,
// followed by a probe frame whose line shows whether the pass went on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hex_local.h"
#include "memory_client.h"

namespace ctel::test {

inline constexpr const char kProbeFrame[] = "05 00 15 80 63";
inline constexpr const char kProbeLine[] = "OnCallProgress 99";

// Feeds frame and then the probe; returns the recorded lines.
inline std::string FeedWithProbe(MemoryClient &m, const std::vector<uint8_t> &frame) {
    m.Pass({frame, HexLocal(kProbeFrame)});
    return m.rec.Take();
}

// The lines a case expects: its own, then the probe's unless the pass ended.
inline std::string WithProbe(const std::string &lines, bool endsPass) {
    if (endsPass) return lines;
    return lines.empty() ? std::string(kProbeLine) : lines + "\n" + kProbeLine;
}

namespace detail {
inline std::vector<std::string> Words(const std::string &s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ' ' || s[i] == '\n') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}
inline std::string Bare(const std::string &w) {
    std::size_t b = 0, e = w.size();
    while (b < e && (w[b] == '{' || w[b] == '[')) ++b;
    while (e > b && (w[e - 1] == '}' || w[e - 1] == ']')) --e;
    return w.substr(b, e - b);
}
}  // namespace detail

// Whether actual is expected with some of its strings handed on as null,
// as a decoder does when a string cannot be copied. Strings in the cases
// hold no spaces, so lines compare word by word.
inline bool IsNullFallback(const std::string &expected, const std::string &actual) {
    const auto want = detail::Words(expected), got = detail::Words(actual);
    if (want.size() != got.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == got[i]) continue;
        const std::string w = detail::Bare(want[i]), g = detail::Bare(got[i]);
        if (g != "null" || w.empty() || w[0] != '"') return false;
        if (got[i] != std::string(want[i]).replace(want[i].find(w), w.size(), "null")) return false;
    }
    return true;
}

}  // namespace ctel::test
