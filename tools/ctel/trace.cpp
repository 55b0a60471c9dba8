/*
 * Turns message frames and phone-book store operations into lines of trace text. A Tracer
 * registers OnTrace with the transport, which passes each frame to Tracer::Frame; from there it
 * goes raw to the capture, if there is one, and as a TraceLine to the output when tracing is on.
 * TraceLine takes the name from the message tables and has TextBytes mark what to mask. Store is
 * called directly, so it works without a transport hook.
 */
#include "trace.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "output.h"
#include "protocol/messages.h"

// Weak: the device's transport has no trace hook.
extern "C" void msgio_SetTrace(msgio_TraceCallback callback, void *arg) __attribute__((weak));

namespace cli {

namespace {

constexpr uint8_t kClassRequest = 0x00, kClassNotice = 0x81;

// Marks the text bytes of a frame (tN, s8 and s16 fields) as its layout
// walks them; everything else is shown.
std::vector<bool> HiddenBytes(std::string_view layout, std::span<const uint8_t> frame) {
    std::vector<bool> hide(frame.size(), false);
    libctel::layout::Walker w(layout, frame, 4);
    libctel::layout::Field f;
    while (w.Next(f)) {
        if (f.bytes.empty()) continue;
        // The field's bytes are a view into the frame, so the pointer difference is its offset.
        // Empty fields are skipped first, as they have nothing to mark and their pointer need not
        // lie in the frame.
        const auto from = static_cast<std::size_t>(f.bytes.data() - frame.data());
        std::fill_n(hide.begin() + static_cast<std::ptrdiff_t>(from), f.bytes.size(), true);
    }
    return hide;
}

}  // namespace

// Only an outgoing frame of the request class is looked up among the requests; any other is looked
// up among the events. A type the chosen table lacks is shown by number, and there is no second
// lookup in the other table.
std::string MessageName(Direction dir, uint8_t type, uint8_t cls) {
    std::string_view name;
    if (dir == Direction::kOut && cls == kClassRequest) {
        if (const auto *r = libctel::msg::RequestOf(type)) name = r->name;
    } else if (const auto *e = libctel::msg::EventOf(type)) {
        name = e->name;
    }
    std::string out = !name.empty() ? std::string(name) : "type " + std::to_string(type);
    if (dir == Direction::kIn && cls == kClassNotice) out += " notice";
    return out;
}

std::vector<bool> TextBytes(Direction dir, std::span<const uint8_t> frame) {
    std::string_view layout;
    if (frame.size() >= 4) {
        if (dir == Direction::kOut) {
            if (const auto *r = libctel::msg::RequestOf(frame[2])) layout = r->layout;
        } else if (const auto *e = libctel::msg::EventOf(frame[2])) {
            layout = e->layout;
        }
    }
    return HiddenBytes(layout, frame);
}

std::string TraceLine(Direction dir, std::span<const uint8_t> frame, bool full) {
    std::string out = dir == Direction::kOut ? "> " : "< ";
    // Type and class are bytes 2 and 3, so a frame of at most three bytes has no complete header
    // to decode and is dumped as it is.
    if (frame.size() < 4) {
        out += "short frame, " + std::to_string(frame.size()) + " bytes: " + Hex(frame);
        return out;
    }
    // The longest text, with a three-digit type and a 20-digit size, is 53 characters and fits
    // with its terminator.
    char head[64];
    std::snprintf(head, sizeof head, " (type %u, class 0x%02x, %zu bytes): ", frame[2], frame[3],
                  frame.size());
    out += MessageName(dir, frame[2], frame[3]) + head;
    // Both masks have one entry per frame byte, which the loop below relies on when it indexes by
    // i.
    const std::vector<bool> hide =
        full ? std::vector<bool>(frame.size(), false) : TextBytes(dir, frame);
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (i) out += ' ';
        if (hide[i]) {
            out += "xx";
        } else {
            // High half first: 0x4f gives "4", then "f".
            out += kDigits[frame[i] >> 4];
            out += kDigits[frame[i] & 0xF];
        }
    }
    return out;
}

namespace {

// The arg is the Tracer given at registration. Any direction other than send counts as incoming.
void OnTrace(void *arg, msgio_Handle, int32_t direction, const uint8_t *frame, uint32_t length) {
    static_cast<const Tracer *>(arg)->Frame(
        direction == MSGIO_TRACE_SEND ? Direction::kOut : Direction::kIn,
        std::span<const uint8_t>(frame, length));
}

}  // namespace

// An undefined weak symbol has a null address, so this returns null instead of failing to link.
SetTraceHook TransportTraceHook() { return msgio_SetTrace; }

Tracer::Tracer(TraceMode mode, std::FILE *out, SetTraceHook hook, capture::Writer *capture)
    : mode_(mode), out_(out), hook_(hook), capture_(capture) {
    if (!hooked()) return;
    if (hook_ != nullptr) {
        // The transport now holds this pointer, so the object must stay at its address until the
        // destructor clears it.
        hook_(OnTrace, this);
    } else if (on()) {
        std::fprintf(out_,
                     "ctel: --trace: the transport has no trace hook; frames are not traced\n");
        std::fflush(out_);
    }
}

Tracer::~Tracer() {
    // Same condition as in the constructor: a Tracer that installed nothing leaves the transport's
    // hook alone.
    if (hooked() && hook_ != nullptr) hook_(nullptr, nullptr);
}

void Tracer::Frame(Direction dir, std::span<const uint8_t> frame) const {
    // Comes before the on() check so that a capture also works with tracing off. It receives the
    // frame unmasked in every mode.
    if (capture_ != nullptr)
        capture_->Frame(dir == Direction::kOut ? capture::Direction::kToDaemon
                                               : capture::Direction::kFromDaemon,
                        1, frame);
    if (!on()) return;
    const std::string line = TraceLine(dir, frame, mode_ == TraceMode::kFull);
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void Tracer::Store(const std::string &operation, const char *text) const {
    if (!on()) return;
    std::string line = "= " + operation;
    // Null text leaves the length out, while an empty one is reported as 0 bytes. The length
    // counts UTF-8 bytes, not characters.
    if (text != nullptr) {
        const std::size_t n = std::strlen(text);
        line += ", " + std::to_string(n) + " bytes of text";
        if (mode_ == TraceMode::kFull) line += ": " + std::string(text);
    }
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

}  // namespace cli
