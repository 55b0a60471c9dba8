// Request framing: one frame per request, written straight into the
// transport's send buffer.
//
// A request names its fields with a format string of digit codes; each
// code is one row of kFieldCodes below (what it takes, what it writes, the
// layout words it puts on the wire). Send<"Name", "format">(client,
// args...) sends the request the message list names so: at compile time
// it takes the type from the list, checks that the format is one way the
// row's layout goes and that the arguments match the format in number and
// kind; it works out the fixed part of the payload from the format, adds
// the variable parts from the arguments and calls SendFormatted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "client.h"
#include "protocol/layout.h"
#include "protocol/messages.h"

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

// ---- Field codes --------------------------------------------------------

// How a field is written.
enum class Encoding : uint8_t {
    kNone,       // not a field code: skipped, takes no argument
    kBytes8,     // (length, pointer): u8 length, the bytes; length below 256
    kU8,         // (value)
    kU16,        // (value): little-endian
    kU32,        // (value): little-endian
    kBytes16,    // (length, pointer): u16 length, the bytes
    kCounted20,  // (length, pointer): u8 length (at most 20), 20 bytes zero-filled
    kList21,     // (count, elements): u8 count, then per element its first byte
                 // and up to 20 characters of the string after it, zero-filled
    kText,       // (string or null): at most textMax characters, zero-filled to size
};

// The kinds of argument a field takes, as bits.
enum ArgKinds : uint8_t {
    kInt = 1,    // an integer
    kPtr = 2,    // a pointer to anything but a string or an array
    kStr = 4,    // a string
    kElems = 8,  // an array of pointers
    kNull = 16,  // nullptr
    kAnyPtr = kPtr | kStr | kElems | kNull,
};

// Adding a code is one row of kFieldCodes (and, for a new way of writing,
// a case of EncodeField in send.cpp).
struct FieldCode {
    char code;
    Encoding encoding;
    uint8_t size;     // bytes apart from variable data
    uint8_t textMax;  // kText: most characters written
    uint8_t argCount;
    uint8_t accepts[2];       // ArgKinds of each argument
    std::string_view layout;  // what it writes, in layout words without names
};

// clang-format off
inline constexpr FieldCode kFieldCodes[] = {
    // code  encoding               size max args accepts           layout
    {'0', Encoding::kBytes8,     1,   0, 2, {kInt, kAnyPtr},        "s8"},
    {'1', Encoding::kU8,         1,   0, 1, {kInt},                 "u8"},
    {'2', Encoding::kU16,        2,   0, 1, {kInt},                 "u16"},
    {'3', Encoding::kCounted20, 21,  20, 2, {kInt, kAnyPtr},        "u8 t20"},
    {'4', Encoding::kU32,        4,   0, 1, {kInt},                 "u32"},
    {'5', Encoding::kBytes16,    2,   0, 2, {kInt, kAnyPtr},        "s16"},
    {'6', Encoding::kList21,     1,   0, 2, {kInt, kElems | kNull}, "n8[ u8 t20 ]"},
    {'7', Encoding::kText,      20,  20, 1, {kStr | kNull},         "t20"},
    {'8', Encoding::kText,      21,  20, 1, {kStr | kNull},         "t21"},  // always ends in a zero byte
    {'9', Encoding::kText,      51,  50, 1, {kStr | kNull},         "t51"},
};
// clang-format on

// The row of each character; a character that is no code has a kNone row.
constexpr std::array<FieldCode, 256> MakeFieldTable() {
    std::array<FieldCode, 256> t{};
    for (const FieldCode &f : kFieldCodes) t[static_cast<unsigned char>(f.code)] = f;
    return t;
}
inline constexpr std::array<FieldCode, 256> kFieldTable = MakeFieldTable();

constexpr const FieldCode &FieldOf(char code) noexcept {
    return kFieldTable[static_cast<unsigned char>(code)];
}

// Bytes of a field's variable part, from its length or count argument.
constexpr uint64_t VariableBytes(Encoding e, uint32_t value) noexcept {
    switch (e) {
        case Encoding::kBytes8: return value;
        case Encoding::kBytes16: return value & 0xffffu;
        case Encoding::kList21: return uint64_t{21} * (value & 0xffu);
        default: return 0;
    }
}
constexpr bool IsVariable(Encoding e) noexcept { return VariableBytes(e, 1) != 0; }

// ---- Compile-time checked formats -------------------------------------

// A format as a template argument: Send<"Dial", "311011">.
template <std::size_t N>
struct FieldFormat : msg::FixedString<N> {
    consteval FieldFormat(const char (&s)[N]) : msg::FixedString<N>(s) {}
};

namespace detail {

template <class T>
consteval ArgKinds KindOf() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return kInt;
    else if constexpr (std::is_pointer_v<U> &&
                       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char>)
        return kStr;
    else if constexpr (std::is_pointer_v<U> &&
                       std::is_pointer_v<std::remove_cv_t<std::remove_pointer_t<U>>>)
        return kElems;
    else if constexpr (std::is_pointer_v<U>)
        return kPtr;
    else
        return kNull;  // nullptr: FieldArg converts from nothing else
}

template <FieldFormat F>
consteval bool AllCodesKnown() {
    for (char c : F.View())
        if (FieldOf(c).encoding == Encoding::kNone) return false;
    return true;
}

template <FieldFormat F, class... A>
consteval bool Matches() {
    constexpr ArgKinds kinds[] = {KindOf<A>()..., kNull};
    std::size_t arg = 0;
    for (char c : F.View()) {
        const FieldCode &f = FieldOf(c);
        for (int w = 0; w < f.argCount; ++w, ++arg) {
            if (arg >= sizeof...(A) || (f.accepts[w] & kinds[arg]) == 0) return false;
        }
    }
    return arg == sizeof...(A);
}

// The bytes of the fields apart from their variable data.
template <FieldFormat F>
consteval std::size_t FixedPayload() {
    std::size_t n = 0;
    for (char c : F.View()) n += FieldOf(c).size;
    return n;
}

// The fields whose size depends on their arguments: for each, its
// encoding and the index of its length or count argument.
struct VariableField {
    Encoding encoding;
    std::size_t arg;
};

template <FieldFormat F>
consteval std::size_t VariableCount() {
    std::size_t n = 0;
    for (char c : F.View()) n += IsVariable(FieldOf(c).encoding) ? 1 : 0;
    return n;
}

template <FieldFormat F>
consteval std::array<VariableField, VariableCount<F>()> VariableFields() {
    std::array<VariableField, VariableCount<F>()> fields{};
    std::size_t n = 0, arg = 0;
    for (char c : F.View()) {
        const FieldCode &f = FieldOf(c);
        if (IsVariable(f.encoding)) fields[n++] = VariableField{f.encoding, arg};
        arg += f.argCount;
    }
    return fields;
}

// The layout words a format puts on the wire, as "u8 t20 u8".
template <FieldFormat F>
struct FormatWords {
    char text[F.View().size() * 16 + 1]{};
    std::size_t size = 0;
    consteval FormatWords() {
        for (char c : F.View()) {
            if (size != 0) text[size++] = ' ';
            for (char w : FieldOf(c).layout) text[size++] = w;
        }
    }
    constexpr std::string_view View() const { return {text, size}; }
};

// Whether the format is one way the layout of every request row named N
// goes (the rows of a name share their layout).
template <msg::FixedString N, FieldFormat F>
consteval bool FitsLayout() {
    constexpr FormatWords<F> words;
    for (const msg::Request &r : msg::kRequests)
        if (r.name == N.View() && !layout::Fits(r.layout, words.View())) return false;
    return true;
}

}  // namespace detail

// Encodes a frame of any type code with format F: the encoder itself, for
// the requests below and for tests of framing.
template <FieldFormat F, class... A>
    requires(detail::AllCodesKnown<F>() && detail::Matches<F, A...>())
inline int32_t SendCode(ctel_Client *client, uint16_t code, A... args) noexcept {
    const FieldArg list[sizeof...(A) + 1] = {FieldArg(args)..., FieldArg(0)};
    const std::span<const FieldArg> span(list, sizeof...(A));
    uint64_t payload = detail::FixedPayload<F>();
    for (const detail::VariableField &f : detail::VariableFields<F>())
        payload += VariableBytes(f.encoding, list[f.arg].value);
    // SendFormatted refuses any size above a frame's.
    const uint32_t size = payload > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(payload);
    return SendFormatted(client, code, size, F.View(), span);
}

// Sends the request named N in the message list, with format F.
template <msg::FixedString N, FieldFormat F, class... A>
    requires(detail::AllCodesKnown<F>() && detail::Matches<F, A...>())
inline int32_t Send(ctel_Client *client, A... args) noexcept {
    static_assert(detail::FitsLayout<N, F>(),
                  "the format is no way the request's layout in ctel_messages.def goes");
    return SendCode<F>(client, msg::kRequest<N>, args...);
}

// Sends a request the list has a row of per call list, as type, which must
// be one of the rows named N: CTEL_ERR_INVALID for any other, and nothing
// is sent.
template <msg::FixedString N, FieldFormat F, class... A>
    requires(detail::AllCodesKnown<F>() && detail::Matches<F, A...>())
inline int32_t SendRow(ctel_Client *client, uint8_t type, A... args) noexcept {
    static_assert(msg::RowsNamed(msg::kRequests, N.View()) != 0, "the list has no such request");
    static_assert(detail::FitsLayout<N, F>(),
                  "the format is no way the request's layout in ctel_messages.def goes");
    for (uint8_t listed : msg::kRequestTypes<N>)
        if (listed == type) return SendCode<F>(client, type, args...);
    return CTEL_ERR_INVALID;
}

}  // namespace libctel
