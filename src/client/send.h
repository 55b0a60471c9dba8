// Request framing: one frame per request, written straight into the
// transport's send buffer.
//
// A request names its fields with a format string of digit codes:
//   '0' bytes8    (length, pointer)   1 + L        L = length, below 256
//   '1' u8        (value)             1
//   '2' u16le     (value)             2
//   '3' counted20 (length, pointer)   21           at most 20 bytes, zero-filled
//   '4' u32le     (value)             4
//   '5' bytes16   (length, pointer)   2 + L
//   '6' list21    (count, elements)   1 + 21 * N   element: a byte, then a string
//   '7' name20    (string or null)    20
//   '8' name21    (string or null)    21           always ends in a zero byte
//   '9' name51    (string or null)    51
// Any other character is skipped and takes no argument.
//
// Send<"format", fixedPayload>(client, code, args...) checks at compile time
// that the arguments match the format in number and kind and that the fixed
// part of the payload has the size the request announces; it then computes
// the whole payload size and calls SendFormatted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "client.h"

namespace libctel {

// One field argument: a 32-bit integer or a pointer.
struct FieldArg {
    uint32_t value = 0;
    const void *ptr = nullptr;

    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    constexpr FieldArg(T v) noexcept : value(static_cast<uint32_t>(v)) {}
    constexpr FieldArg(const void *p) noexcept : ptr(p) {}
    constexpr FieldArg(std::nullptr_t) noexcept {}
};

// Encodes and sends one frame: header (total length, type = low byte of
// code, class = high byte), then the fields of format taken from args.
// Results: the transport's result of sending; CTEL_ERR_NOMEM when no send
// buffer can be had; CTEL_ERR_TOOBIG for a bytes8 field of 256 bytes or
// more or a frame above 65535 bytes; CTEL_ERR_INVALID when the fields would
// not fit in payloadSize. Nothing is sent on failure. Payload bytes that no
// field writes are zero.
int32_t SendFormatted(ctel_Client *client, uint16_t code, uint32_t payloadSize,
                      std::string_view format, std::span<const FieldArg> args) noexcept;

// ---- Compile-time checked formats -------------------------------------

template <std::size_t N>
struct FieldFormat {
    char text[N]{};
    consteval FieldFormat(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view View() const { return {text, N - 1}; }
};

namespace detail {

enum class Kind : uint8_t { kInt, kPtr, kStr, kElems, kNull };

template <class T>
consteval Kind KindOf() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) return Kind::kInt;
    else if constexpr (std::is_null_pointer_v<U>) return Kind::kNull;
    else if constexpr (std::is_pointer_v<U> &&
                       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char>)
        return Kind::kStr;
    else if constexpr (std::is_pointer_v<U> && std::is_pointer_v<std::remove_cv_t<std::remove_pointer_t<U>>>)
        return Kind::kElems;
    else if constexpr (std::is_pointer_v<U>) return Kind::kPtr;
    else return Kind::kNull;  // unreachable: FieldArg does not convert from anything else
}

// The argument kinds each code takes.
constexpr int ArgCount(char code) {
    switch (code) {
        case '0': case '3': case '5': case '6': return 2;
        case '1': case '2': case '4': case '7': case '8': case '9': return 1;
        default: return 0;
    }
}

consteval bool Accepts(char code, int which, Kind k) {
    const bool anyPtr = k == Kind::kPtr || k == Kind::kStr || k == Kind::kElems || k == Kind::kNull;
    switch (code) {
        case '0': case '3': case '5': return which == 0 ? k == Kind::kInt : anyPtr;
        case '6': return which == 0 ? k == Kind::kInt : (k == Kind::kElems || k == Kind::kNull);
        case '1': case '2': case '4': return k == Kind::kInt;
        case '7': case '8': case '9': return k == Kind::kStr || k == Kind::kNull;
        default: return false;
    }
}

// Bytes a field takes apart from its variable data.
consteval std::size_t FixedBytes(char code) {
    switch (code) {
        case '0': case '1': case '6': return 1;
        case '2': case '5': return 2;
        case '3': case '8': return 21;
        case '4': return 4;
        case '7': return 20;
        case '9': return 51;
        default: return 0;
    }
}

template <FieldFormat F>
consteval std::size_t FixedPayload() {
    std::size_t n = 0;
    for (char c : F.View()) n += FixedBytes(c);
    return n;
}

template <FieldFormat F, class... A>
consteval bool Matches() {
    constexpr Kind kinds[] = {KindOf<A>()..., Kind::kNull};
    std::size_t arg = 0;
    for (char c : F.View()) {
        for (int w = 0; w < ArgCount(c); ++w, ++arg) {
            if (arg >= sizeof...(A) || !Accepts(c, w, kinds[arg])) return false;
        }
    }
    return arg == sizeof...(A);
}

// The fields whose size depends on their arguments: the data of '0' and
// '5', the elements of '6'. For each, its code and the index of its length
// or count argument, found at compile time.
struct VariableField {
    char code;
    std::size_t arg;
};

template <FieldFormat F>
consteval std::size_t VariableCount() {
    std::size_t n = 0;
    for (char c : F.View()) n += (c == '0' || c == '5' || c == '6') ? 1 : 0;
    return n;
}

template <FieldFormat F>
consteval std::array<VariableField, VariableCount<F>()> VariableFields() {
    std::array<VariableField, VariableCount<F>()> fields{};
    std::size_t n = 0, arg = 0;
    for (char c : F.View()) {
        if (c == '0' || c == '5' || c == '6') fields[n++] = VariableField{c, arg};
        arg += static_cast<std::size_t>(ArgCount(c));
    }
    return fields;
}

constexpr uint64_t VariableBytes(char code, uint32_t value) noexcept {
    switch (code) {
        case '0': return value;
        case '5': return value & 0xffffu;
        default: return 21u * (value & 0xffu);  // '6'
    }
}

}  // namespace detail

template <FieldFormat F, std::size_t kFixedPayload, class... A>
    requires(detail::Matches<F, A...>())
inline int32_t Send(ctel_Client *client, uint16_t code, A... args) noexcept {
    static_assert(detail::FixedPayload<F>() == kFixedPayload,
                  "the format's fixed fields do not add up to the announced payload");
    const FieldArg list[sizeof...(A) + 1] = {FieldArg(args)..., FieldArg(0)};
    const std::span<const FieldArg> span(list, sizeof...(A));
    uint64_t payload = kFixedPayload;
    for (const detail::VariableField &f : detail::VariableFields<F>())
        payload += detail::VariableBytes(f.code, list[f.arg].value);
    // SendFormatted refuses any size above a frame's.
    const uint32_t size = payload > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(payload);
    return SendFormatted(client, code, size, F.View(), span);
}

}  // namespace libctel
