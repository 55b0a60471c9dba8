// Allocation hook of the test builds: counts the library's allocations and
// makes the n-th one fail. Thread-local, so parallel tests never interfere.
#include "alloc_hook.h"

namespace {
thread_local long g_count = 0;      // allocations seen since the last reset
thread_local long g_failAt = 0;     // 1-based index of the allocation to fail, 0: none
thread_local bool g_failAll = false;
}  // namespace

extern "C" int ctel_test_alloc_fails(void) noexcept {
    ++g_count;
    if (g_failAll && g_failAt != 0 && g_count >= g_failAt) return 1;
    return g_failAt != 0 && g_count == g_failAt ? 1 : 0;
}

namespace libctel::test {

void AllocReset() noexcept {
    g_count = 0;
    g_failAt = 0;
    g_failAll = false;
}
void AllocFailAt(long n, bool andAfter) noexcept {
    g_count = 0;
    g_failAt = n;
    g_failAll = andAfter;
}
long AllocCount() noexcept { return g_count; }

}  // namespace libctel::test
