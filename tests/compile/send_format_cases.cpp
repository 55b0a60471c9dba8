// Request field lists checked at compile time, against their format and
// the request's layout in the message list. Built once per CASE: case 0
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
    int32_t r = libctel::SendCode<"211">(c, 0, uint16_t{0x102}, uint8_t{7}, 5);
    r |= libctel::SendCode<"01">(c, 8, 3u, name, 5);
    r |= libctel::SendCode<"7714">(c, 23, name, nullptr, 1, 0);
    r |= libctel::SendCode<"6121211">(c, 3, 1, entries, 1, 2, 3, 4, 5, 6);
    r |= libctel::SendCode<"">(c, 9);
    // Requests by name: each of Dial's forms, a row of a call-list request.
    r |= libctel::Send<"Dial", "311011">(c, 0u, name, 0, 0, 3u, name, 0, 0);
    r |= libctel::Send<"Dial", "311211">(c, 0u, name, 0, 1, 7, 0, 0);
    r |= libctel::Send<"Dial", "31112211">(c, 0u, name, 0, 4, 1, 2, 3, 0, 0);
    r |= libctel::SendRow<"ListEntry", "2">(c, 37, 1);
    return r;
#elif CASE == 1
    // One argument short.
    return libctel::SendCode<"211">(c, 0, 1, 2);
#elif CASE == 2
    // One argument too many.
    return libctel::SendCode<"2">(c, 10, 1, 2);
#elif CASE == 3
    // A pointer where a number belongs.
    return libctel::SendCode<"1">(c, 21, name);
#elif CASE == 4
    // A number where a string belongs.
    return libctel::SendCode<"7">(c, 23, 5);
#elif CASE == 5
    // bytes8 takes its length first, then the bytes.
    return libctel::SendCode<"0">(c, 8, name, 3);
#elif CASE == 6
    // list21 takes element pointers, not a string.
    return libctel::SendCode<"6">(c, 3, 1, name);
#elif CASE == 7
    // A character that is no field code.
    return libctel::SendCode<"21x">(c, 0, 1, 2);
#elif CASE == 8
    // bytes16 takes its length first, not a pointer.
    return libctel::SendCode<"5">(c, 101, name, name);
#elif CASE == 9
    // A format that is not the request's layout: UserRemove takes a u16.
    return libctel::Send<"UserRemove", "1">(c, 1);
#elif CASE == 10
    // A digit wrong in one of Dial's forms: the entry index is a u16.
    return libctel::Send<"Dial", "311111">(c, 0u, name, 0, 1, 7, 0, 0);
#elif CASE == 11
    // A request the list does not have.
    return libctel::Send<"Dail", "">(c);
#elif CASE == 12
    // A request of several rows needs its row named: SendRow.
    return libctel::Send<"ListEntry", "2">(c, 1);
#elif CASE == 13
    // A call-list request in a format not its layout's.
    return libctel::SendRow<"ListSetFlags", "2">(c, 84, 1);
#else
#error unknown CASE
#endif
}

}  // namespace
