#include "decode_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>

#include "hex.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

// A pattern that matches lines with any of their quoted strings (as the
// recorder writes them) replaced by null.
std::regex NullFallbackPattern(const std::string &lines) {
    static const std::regex quoted("\"[^\"]*\"");
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string pattern;
    std::size_t last = 0;
    auto escape = [](const std::string &s) { return std::regex_replace(s, special, R"(\$&)"); };
    for (auto it = std::sregex_iterator(lines.begin(), lines.end(), quoted);
         it != std::sregex_iterator(); ++it) {
        pattern += escape(lines.substr(last, it->position() - last));
        pattern += "(?:" + escape(it->str()) + "|null)";
        last = it->position() + it->length();
    }
    pattern += escape(lines.substr(last));
    return std::regex(pattern);
}

}  // namespace

bool IsNullFallback(const std::string &expected, const std::string &actual) {
    return std::regex_match(actual, NullFallbackPattern(expected));
}

void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name << " [" << c.frame << "]"; }

std::string KeepCaseName(const ::testing::TestParamInfo<KeepCase> &info) {
    return std::get<0>(info.param).name + "_keep" + std::to_string(std::get<1>(info.param));
}

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name << " [" << c.frame << "]"; }

std::string KeepSweepName(const ::testing::TestParamInfo<KeepSweep> &info) {
    return std::get<0>(info.param).name + "_keep" + std::to_string(std::get<1>(info.param));
}

std::string DecodeWithProbe(MemoryClient &m, const std::string &frameHex) {
    // What handlers leave to the library is freed by the time the pass is
    // over (and what they keep is not).
    const FreeWatch freed;
    m.rec.trackLeft = true;
    m.rec.leftToLibrary.clear();
    for (const std::string &hex : {frameHex, std::string(kProbeFrame)}) {
        // Each frame in a block of its own size, so that AddressSanitizer
        // sees any read past its end.
        const std::vector<uint8_t> bytes = Hex(hex);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        if (DispatchFrame(m.client, std::span<const uint8_t>(exact.get(), bytes.size())) ==
            Flow::kEndPass)
            break;
    }
    for (const void *block : m.rec.leftToLibrary)
        EXPECT_TRUE(freed.Freed(block)) << "a block left to the library is not freed";
    m.rec.trackLeft = false;
    return m.rec.Take();
}

std::string WithProbe(const std::string &lines, bool endsPass) {
    if (endsPass) return lines;
    return lines.empty() ? std::string(kProbeLine) : lines + "\n" + kProbeLine;
}

long SweepDecode(int keep, const std::string &frameHex, const std::string &success,
                 const std::vector<std::string> &allowed, bool nullFallback) {
    MemoryClient m(keep);  // set up before the sweep: its own allocations never fail
    const std::regex fallback = NullFallbackPattern(success);
    std::string last;
    const long n = SweepAllocations(
        [&] { return last = DecodeWithProbe(m, frameHex); },
        [&](long failing, const std::string &got) {
            bool ok = false;
            for (const std::string &a : allowed) ok = ok || got == a;
            if (nullFallback && std::regex_match(got, fallback)) ok = true;
            EXPECT_TRUE(ok) << "allocation " << failing << " failing gave:\n" << got;
        });
    EXPECT_GT(n, 0) << "the sweep did not end";
    EXPECT_EQ(last, success) << "with no allocation failing";
    return n > 0 ? n - 1 : n;
}

long SweepDecode(int keep, const SweepCase &c) {
    return SweepDecode(keep, c.frame, WithProbe(c.success, false), c.allowed, c.nullFallback);
}

}  // namespace libctel::test
