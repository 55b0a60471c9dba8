// Allocation hook of the test builds: counts the library's allocations and
// makes the n-th one fail. Thread-local, so parallel tests never interfere.
#include "alloc_hook.h"

#include <algorithm>

namespace {
thread_local long g_count = 0;   // allocations seen since the last reset
thread_local long g_failAt = 0;  // 1-based index of the allocation to fail, 0: none
thread_local bool g_failAll = false;
thread_local std::vector<const void *> *g_freed = nullptr;  // the watch, if any
}  // namespace

extern "C" void ctel_test_freeing(void *block) noexcept {
    if (g_freed != nullptr) g_freed->push_back(block);
}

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

FreeWatch::FreeWatch() { g_freed = &freed_; }
FreeWatch::~FreeWatch() { g_freed = nullptr; }
bool FreeWatch::Freed(const void *block) const {
    return std::find(freed_.begin(), freed_.end(), block) != freed_.end();
}

}  // namespace libctel::test
