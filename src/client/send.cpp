// SendFormatted: encodes one request frame into the transport's send buffer.
#include "send.h"

#include <cstring>

#include "byte_order.h"
#include "frame.h"

namespace libctel {
namespace {

constexpr uint32_t kMaxFrame = 0xffff;  // the length field is 16 bits
constexpr uint32_t kMaxBytes8 = 0xff;

// Writes fields into a fixed area that is already zero, so padding and the
// rest of a fixed-width text are only stepped over. Every field has been
// checked to fit before it is written.
class FieldWriter {
public:
    explicit FieldWriter(std::span<uint8_t> area) noexcept : area_(area) {}
    bool Room(std::size_t n) const noexcept { return n <= area_.size() - pos_; }
    std::size_t Pos() const noexcept { return pos_; }

    void U8(uint32_t v) noexcept { area_[pos_++] = static_cast<uint8_t>(v); }
    void U16(uint32_t v) noexcept {
        StoreU16LE(area_.data() + pos_, static_cast<uint16_t>(v));
        pos_ += 2;
    }
    void U32(uint32_t v) noexcept {
        StoreU32LE(area_.data() + pos_, v);
        pos_ += 4;
    }
    void Copy(const void *src, std::size_t n) noexcept {
        if (n != 0) std::memcpy(area_.data() + pos_, src, n);  // src may be null then
        pos_ += n;
    }
    // Bytes left zero.
    void Zero(std::size_t n) noexcept { pos_ += n; }
    // A string of at most max characters, zero-filled to width.
    void Text(const char *s, std::size_t max, std::size_t width) noexcept {
        if (s != nullptr) std::memcpy(area_.data() + pos_, s, strnlen(s, max));
        pos_ += width;
    }

private:
    std::span<uint8_t> area_;
    std::size_t pos_ = 0;
};

// Bytes a field needs, or -1 when its argument cannot be encoded.
int64_t FieldSize(const FieldCode &f, const FieldArg *a) noexcept {
    if (!IsVariable(f.encoding)) return f.size;
    if (f.encoding == Encoding::kBytes8 && a[0].value > kMaxBytes8) return -1;
    return f.size + static_cast<int64_t>(VariableBytes(f.encoding, a[0].value));
}

// The characters of a list21 element after its first byte.
constexpr std::size_t kElementText = 20;

void EncodeField(FieldWriter &w, const FieldCode &f, const FieldArg *a) noexcept {
    switch (f.encoding) {
        case Encoding::kNone: break;
        case Encoding::kBytes8: {
            const uint32_t n = a[0].value;
            w.U8(n);
            w.Copy(a[1].ptr, n);
            break;
        }
        case Encoding::kU8: w.U8(a[0].value); break;
        case Encoding::kU16: w.U16(a[0].value); break;
        case Encoding::kU32: w.U32(a[0].value); break;
        case Encoding::kBytes16: {
            const uint32_t n = a[0].value & 0xffffu;
            w.U16(n);
            w.Copy(a[1].ptr, n);
            break;
        }
        case Encoding::kCounted20: {
            const uint32_t width = f.size - 1u;
            const uint32_t n = a[0].value < width ? a[0].value : width;
            w.U8(n);
            w.Copy(a[1].ptr, n);
            w.Zero(width - n);
            break;
        }
        case Encoding::kList21: {
            const uint32_t n = a[0].value & 0xffu;
            w.U8(n);
            const auto *const *elements = static_cast<const uint8_t *const *>(a[1].ptr);
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t *e = elements[i];
                w.U8(e[0]);
                w.Text(reinterpret_cast<const char *>(e + 1), kElementText, kElementText);
            }
            break;
        }
        case Encoding::kText: w.Text(static_cast<const char *>(a[0].ptr), f.textMax, f.size); break;
    }
}

// A list21 element is its byte and its text; the counts above agree.
static_assert(VariableBytes(Encoding::kList21, 1) == 1 + kElementText);

}  // namespace

int32_t SendFormatted(ctel_Client *client, uint16_t code, uint32_t payloadSize,
                      std::string_view format, std::span<const FieldArg> args) noexcept {
    // Check every field before asking for a buffer: a refused request sends
    // nothing and costs nothing.
    uint64_t needed = 0;
    std::size_t arg = 0;
    for (char c : format) {
        const FieldCode &f = FieldOf(c);
        const std::size_t takes = f.argCount;
        if (arg + takes > args.size()) return CTEL_ERR_INVALID;
        const int64_t size = FieldSize(f, &args[arg]);
        if (size < 0) return CTEL_ERR_TOOBIG;
        needed += static_cast<uint64_t>(size);
        arg += takes;
    }
    if (uint64_t{payloadSize} + kHeaderSize > kMaxFrame) return CTEL_ERR_TOOBIG;
    if (needed > payloadSize) return CTEL_ERR_INVALID;

    const uint32_t total = payloadSize + kHeaderSize;
    DataStruct *buffer = msgio_AllocData(client->handle, total);
    if (buffer == nullptr) return CTEL_ERR_NOMEM;
    buffer->readOffset = 0;
    buffer->filledLength = total;

    uint8_t *frame = buffer->data;
    StoreU16LE(frame, static_cast<uint16_t>(total));
    frame[2] = static_cast<uint8_t>(code);
    frame[3] = static_cast<uint8_t>(code >> 8);

    // Bytes no field writes are zero, never left over from the heap: the
    // payload is cleared once, and the fields go on top.
    std::memset(frame + kHeaderSize, 0, payloadSize);
    FieldWriter w(std::span<uint8_t>(frame + kHeaderSize, payloadSize));
    arg = 0;
    for (char c : format) {
        const FieldCode &f = FieldOf(c);
        EncodeField(w, f, &args[arg]);
        arg += f.argCount;
    }
    return msgio_SendData(client->handle, buffer);
}

}  // namespace libctel
