// Request field lists checked at compile time. Built once per CASE: case 0
// must compile, every other case must be refused by the compiler.
#include "client/send.h"

namespace {

[[maybe_unused]] int32_t Request(ctel_Client *c) {
    const char *name = "abc";
    char number[] = "\x01"
                    "123";
    char *entries[] = {number, nullptr};
    (void)name;
    (void)entries;
#if CASE == 0
    // Numbers, strings, a null string, bytes with their length, elements.
    int32_t r = libctel::Send<"211", 4>(c, 0, uint16_t{0x102}, uint8_t{7}, 5);
    r |= libctel::Send<"01", 2>(c, 8, 3u, name, 5);
    r |= libctel::Send<"7714", 45>(c, 23, name, nullptr, 1, 0);
    r |= libctel::Send<"6121211", 9>(c, 3, 1, entries, 1, 2, 3, 4, 5, 6);
    r |= libctel::Send<"", 0>(c, 9);
    return r;
#elif CASE == 1
    // One argument short.
    return libctel::Send<"211", 4>(c, 0, 1, 2);
#elif CASE == 2
    // One argument too many.
    return libctel::Send<"2", 2>(c, 10, 1, 2);
#elif CASE == 3
    // A pointer where a number belongs.
    return libctel::Send<"1", 1>(c, 21, name);
#elif CASE == 4
    // A number where a string belongs.
    return libctel::Send<"7", 20>(c, 23, 5);
#elif CASE == 5
    // bytes8 takes its length first, then the bytes.
    return libctel::Send<"0", 1>(c, 8, name, 3);
#elif CASE == 6
    // list21 takes element pointers, not a string.
    return libctel::Send<"6", 1>(c, 3, 1, name);
#elif CASE == 7
    // The fields fill 45 bytes, the request announces 41.
    return libctel::Send<"7714", 41>(c, 23, name, name, 1, 0);
#elif CASE == 8
    // A field forgotten in the announced size.
    return libctel::Send<"211", 3>(c, 0, 1, 2, 3);
#else
#error unknown CASE
#endif
}

}  // namespace
