// The head of a frame: the fixed fields at the start of its payload that
// every frame reaching the decoder carries, since the dispatcher checks the
// table row's minimum length first. ReadHead checks at compile time that
// the rows of its decoder cover the fields, so a decoder needs no failure
// path for them; the reads still go through the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "client/cursor.h"
#include "client/dispatch.h"

namespace libctel {

// The payload bytes every row of decoder D guarantees.
template <Decoder D>
consteval std::size_t GuaranteedPayload() {
    std::size_t least = SIZE_MAX;
    for (const DispatchRow &r : DispatchTable)
        if (r.decode == D && r.minLength - kHeaderSize < least) least = r.minLength - kHeaderSize;
    return least;
}

// N bytes of a fixed field, as a view into the frame.
template <std::size_t N>
struct FixedField {
    std::span<const uint8_t> bytes;
};

namespace detail {
inline void HeadField(Cursor &c, uint8_t &out) noexcept { static_cast<void>(c.U8(out)); }
inline void HeadField(Cursor &c, uint16_t &out) noexcept { static_cast<void>(c.U16(out)); }
inline void HeadField(Cursor &c, uint32_t &out) noexcept { static_cast<void>(c.U32(out)); }
template <std::size_t N>
void HeadField(Cursor &c, FixedField<N> &out) noexcept {
    static_cast<void>(c.Take(N, out.bytes));
}
template <class T>
constexpr std::size_t kHeadWidth = sizeof(T);
template <std::size_t N>
constexpr std::size_t kHeadWidth<FixedField<N>> = N;
}  // namespace detail

// Reads the head fields of a frame of decoder D, in order; a head of
// Times records of these fields is read one record a call.
template <Decoder D, std::size_t Times = 1, class... T>
void ReadHead(Cursor &c, T &...out) noexcept {
    static_assert(Times * (detail::kHeadWidth<T> + ... + 0) <= GuaranteedPayload<D>(),
                  "the table's minimum length does not cover these fields");
    (detail::HeadField(c, out), ...);
}

}  // namespace libctel
