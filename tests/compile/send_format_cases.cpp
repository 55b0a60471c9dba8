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
    int32_t r = libctel::Send<"211">(c, 0, uint16_t{0x102}, uint8_t{7}, 5);
    r |= libctel::Send<"01">(c, 8, 3u, name, 5);
    r |= libctel::Send<"7714">(c, 23, name, nullptr, 1, 0);
    r |= libctel::Send<"6121211">(c, 3, 1, entries, 1, 2, 3, 4, 5, 6);
    r |= libctel::Send<"">(c, 9);
    return r;
#elif CASE == 1
    // One argument short.
    return libctel::Send<"211">(c, 0, 1, 2);
#elif CASE == 2
    // One argument too many.
    return libctel::Send<"2">(c, 10, 1, 2);
#elif CASE == 3
    // A pointer where a number belongs.
    return libctel::Send<"1">(c, 21, name);
#elif CASE == 4
    // A number where a string belongs.
    return libctel::Send<"7">(c, 23, 5);
#elif CASE == 5
    // bytes8 takes its length first, then the bytes.
    return libctel::Send<"0">(c, 8, name, 3);
#elif CASE == 6
    // list21 takes element pointers, not a string.
    return libctel::Send<"6">(c, 3, 1, name);
#elif CASE == 7
    // A character that is no field code.
    return libctel::Send<"21x">(c, 0, 1, 2);
#elif CASE == 8
    // bytes16 takes its length first, not a pointer.
    return libctel::Send<"5">(c, 101, name, name);
#else
#error unknown CASE
#endif
}

}  // namespace
