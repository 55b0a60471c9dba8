// CTEL_TEST_ASAN: defined when the test is built with AddressSanitizer
// (GCC says so with a macro, Clang with a feature test).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CTEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CTEL_TEST_ASAN 1
#endif
#endif
