// A fuzz input consumed from the front, and the check that stops a run, for
// the fuzz targets that read their input as a script of calls.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace libctel::fuzz {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

class Input {
public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ == size_; }

    // Missing bytes read as 0.
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T Int() {
        uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(U8()) << (8 * i);
        return static_cast<T>(v);
    }
    std::vector<uint8_t> Bytes(std::size_t n) {
        const std::size_t take = std::min(n, size_ - at_);
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + take);
        at_ += take;
        out.resize(n, 0);
        return out;
    }
    // A string argument; nothing for a null pointer.
    std::optional<std::string> Str() {
        std::size_t n = U8();
        if (n == 0xff) return std::nullopt;
        if (n == 0xfe) n = Int<uint16_t>();
        const std::vector<uint8_t> b = Bytes(std::min(n, size_ - at_));
        return std::string(b.begin(), b.end());
    }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace libctel::fuzz
