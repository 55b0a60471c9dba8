// CopySmall moves every length exactly, without touching a byte around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/small_copy.h"

namespace libctel::test {
namespace {

TEST(CopySmall, EveryLengthUpToAndPastTheInlineSizes) {
    // Values 1 to 64 are distinct and never 0xee, so a shifted, missing or stray byte shows.
    std::vector<uint8_t> from(64);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i + 1);
    for (std::size_t n = 0; n <= 40; ++n) {
        // Eight guard bytes lie on each side; for n = 0 all 16 must stay 0xee.
        std::vector<uint8_t> to(n + 16, 0xee);
        CopySmall(to.data() + 8, from.data(), n);
        for (std::size_t i = 0; i < to.size(); ++i) {
            // For n = 3, bytes 8 to 10 hold 1, 2, 3.
            const bool inside = i >= 8 && i < 8 + n;
            ASSERT_EQ(to[i], inside ? from[i - 8] : 0xee) << "length " << n << ", byte " << i;
        }
    }
}

}  // namespace
}  // namespace libctel::test
