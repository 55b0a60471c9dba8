// Test-only control of the allocation hook (not part of any public API).
#pragma once

#include <cstddef>
#include <vector>

namespace libctel::test {

// Stops failing and resets the count.
void AllocReset() noexcept;
// Resets the count and makes allocation n (1-based) fail; with andAfter,
// every allocation from n on fails.
void AllocFailAt(long n, bool andAfter = false) noexcept;
// Allocations made through the hook since the last reset.
long AllocCount() noexcept;

// The blocks the record free functions give back while it lives (one at a
// time per thread).
class FreeWatch {
public:
    FreeWatch();
    ~FreeWatch();
    FreeWatch(const FreeWatch &) = delete;
    FreeWatch &operator=(const FreeWatch &) = delete;
    bool Freed(const void *block) const;
    std::size_t Count() const { return freed_.size(); }

private:
    std::vector<const void *> freed_;
};

// Runs op with allocation 1, 2, ... failing until a run sees no failure
// (the count stayed below n). check(n, result) inspects each failing run.
template <class Op, class Check>
long SweepAllocations(Op op, Check check, long limit = 10000) {
    for (long n = 1; n <= limit; ++n) {
        AllocFailAt(n);
        auto result = op();
        long used = AllocCount();
        AllocReset();
        if (used < n) return n;  // no allocation failed: done
        check(n, result);
    }
    return -1;
}

}  // namespace libctel::test
