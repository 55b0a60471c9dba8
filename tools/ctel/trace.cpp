#include "trace.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "ctel_slots.hpp"
#include "output.h"

// Weak: the device's transport has no trace hook.
extern "C" void msgio_SetTrace(msgio_TraceCallback callback, void *arg) __attribute__((weak));

namespace cli {

namespace {

constexpr uint8_t kClassRequest = 0x00, kClassNotice = 0x81;

// Name and layout of every listed message, by type.
struct Message {
    const char *name = nullptr;
    std::string_view layout;
};
using MessageTable = std::array<Message, 256>;

constexpr MessageTable RequestTable() {
    MessageTable t{};
#define CTEL_REQUEST(type, name, layout) t[type] = Message{#name, layout};
#include "ctel_messages.def"
    return t;
}

constexpr MessageTable EventTable() {
    MessageTable t{};
#define CTEL_EVENT(type, notice, minLength, member, decoder, layout) \
    t[type] = Message{ctel::slot::kNames[ctel::slot::member].data(), layout};
#include "ctel_messages.def"
    return t;
}

constexpr MessageTable kRequests = RequestTable();
constexpr MessageTable kEvents = EventTable();

// A layout is words of the list's syntax, single spaces between them, and
// its groups are closed.
constexpr bool Digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
constexpr bool Name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}
// A field's kind without its name ("u16:userId" -> "u16").
constexpr std::string_view Kind(std::string_view field) { return field.substr(0, field.find(':')); }
constexpr bool NamedWell(std::string_view field) {
    const std::size_t colon = field.find(':');
    return colon == std::string_view::npos || Name(field.substr(colon + 1));
}
constexpr bool WellFormed(std::string_view layout) {
    int depth = 0;
    while (!layout.empty()) {
        const std::size_t end = layout.find(' ');
        std::string_view w = layout.substr(0, end);
        layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
        if (end != std::string_view::npos && layout.empty()) return false;
        const bool group = w.ends_with('[');
        if (group) w.remove_suffix(1);
        if (!NamedWell(w)) return false;
        w = Kind(w);
        if (w == "]") {
            if (--depth < 0) return false;
        } else if (group) {
            const std::string_view head = w;
            if (!(head == "n8" || head == "n16" || Digits(head) ||
                  (head.starts_with("u8?") && Digits(head.substr(3)))))
                return false;
            ++depth;
        } else if (!(w == "u8" || w == "u16" || w == "u32" || w == "s8" || w == "s16" ||
                     (w.starts_with('t') && Digits(w.substr(1))))) {
            return false;
        }
    }
    return depth == 0;
}
constexpr bool AllWellFormed(const MessageTable &table) {
    for (const Message &m : table)
        if (!WellFormed(m.layout)) return false;
    return true;
}
static_assert(AllWellFormed(kRequests) && AllWellFormed(kEvents),
              "a layout in ctel_messages.def does not follow its syntax");

// Walks a frame's fields from the payload on and marks the bytes of text
// fields. Reads never pass the frame: a field that runs past the end is
// cut there, and the walk ends.
class Walker {
public:
    explicit Walker(std::span<const uint8_t> frame)
        : f_(frame), hide_(frame.size(), true), pos_(frame.size() < 4 ? frame.size() : 4) {
        for (std::size_t i = 0; i < pos_; ++i) hide_[i] = false;
    }

    // Walks the fields of a layout (ctel_messages.def), then shows the rest.
    void Walk(std::string_view layout) {
        Fields(layout);
        Show(f_.size() - pos_);
    }
    // Bytes not walked stay hidden.
    std::vector<bool> Done() && { return std::move(hide_); }

private:
    // Walks the fields of layout, a group's inside or the whole payload.
    void Fields(std::string_view layout) {
        while (!layout.empty()) {
            const std::size_t end = layout.find(' ');
            std::string_view field = layout.substr(0, end);
            layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
            const std::size_t open = field.find('[');
            if (open == std::string_view::npos) {
                Field(Kind(field));
                continue;
            }
            // A group: its fields up to the matching "]".
            std::size_t depth = 1, at = 0;
            for (; at < layout.size() && depth != 0; ++at) {
                if (layout[at] == '[') ++depth;
                if (layout[at] == ']') --depth;
            }
            const std::string_view inside = layout.substr(0, at == 0 ? 0 : at - 1);
            layout = at < layout.size() ? layout.substr(at + 1) : std::string_view();
            Group(Kind(field.substr(0, open)), inside);
        }
    }

    void Group(std::string_view head, std::string_view inside) {
        unsigned n = 0;
        if (head == "n8") {
            n = U8();
        } else if (head == "n16") {
            n = U16();
        } else if (head.starts_with("u8?")) {
            if (U8() == Number(head.substr(3))) Fields(inside);
            return;
        } else {
            n = Number(head);
        }
        for (unsigned i = 0; i < n && more(); ++i) Fields(inside);
    }

    void Field(std::string_view field) {
        if (field == "u8")
            Show(1);
        else if (field == "u16")
            Show(2);
        else if (field == "u32")
            Show(4);
        else if (field == "s8")
            Hide(U8());
        else if (field == "s16")
            Hide(U16());
        else if (field.starts_with('t'))
            Hide(Number(field.substr(1)));
    }

    static unsigned Number(std::string_view digits) {
        unsigned n = 0;
        for (char c : digits) n = n * 10 + static_cast<unsigned>(c - '0');
        return n;
    }

    void Show(std::size_t n) { Mark(n, false); }
    void Hide(std::size_t n) { Mark(n, true); }
    unsigned U8() {
        const unsigned v = pos_ < f_.size() ? f_[pos_] : 0;
        Show(1);
        return v;
    }
    unsigned U16() {
        const unsigned v = pos_ + 1 < f_.size() ? f_[pos_] | (f_[pos_ + 1] << 8) : 0;
        Show(2);
        return v;
    }
    bool more() const { return pos_ < f_.size(); }
    void Mark(std::size_t n, bool hide) {
        const std::size_t end = n > f_.size() - pos_ ? f_.size() : pos_ + n;
        for (; pos_ < end; ++pos_) hide_[pos_] = hide;
    }

    std::span<const uint8_t> f_;
    std::vector<bool> hide_;
    std::size_t pos_;
};

}  // namespace

std::string MessageName(Direction dir, uint8_t type, uint8_t cls) {
    const char *name =
        dir == Direction::kOut && cls == kClassRequest ? kRequests[type].name : kEvents[type].name;
    std::string out = name != nullptr ? name : "type " + std::to_string(type);
    if (dir == Direction::kIn && cls == kClassNotice) out += " notice";
    return out;
}

std::vector<bool> TextBytes(Direction dir, std::span<const uint8_t> frame) {
    Walker w(frame);
    if (frame.size() >= 4) w.Walk((dir == Direction::kOut ? kRequests : kEvents)[frame[2]].layout);
    return std::move(w).Done();
}

std::string TraceLine(Direction dir, std::span<const uint8_t> frame, bool full) {
    std::string out = dir == Direction::kOut ? "> " : "< ";
    if (frame.size() < 4) {
        out += "short frame, " + std::to_string(frame.size()) + " bytes: " + Hex(frame);
        return out;
    }
    char head[64];
    std::snprintf(head, sizeof head, " (type %u, class 0x%02x, %zu bytes): ", frame[2], frame[3],
                  frame.size());
    out += MessageName(dir, frame[2], frame[3]) + head;
    const std::vector<bool> hide =
        full ? std::vector<bool>(frame.size(), false) : TextBytes(dir, frame);
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (i) out += ' ';
        if (hide[i]) {
            out += "xx";
        } else {
            out += kDigits[frame[i] >> 4];
            out += kDigits[frame[i] & 0xF];
        }
    }
    return out;
}

namespace {

void OnTrace(void *arg, msgio_Handle, int32_t direction, const uint8_t *frame, uint32_t length) {
    static_cast<const Tracer *>(arg)->Frame(
        direction == MSGIO_TRACE_SEND ? Direction::kOut : Direction::kIn,
        std::span<const uint8_t>(frame, length));
}

}  // namespace

SetTraceHook TransportTraceHook() { return msgio_SetTrace; }

Tracer::Tracer(TraceMode mode, std::FILE *out, SetTraceHook hook, capture::Writer *capture)
    : mode_(mode), out_(out), hook_(hook), capture_(capture) {
    if (!hooked()) return;
    if (hook_ != nullptr) {
        hook_(OnTrace, this);
    } else if (on()) {
        std::fprintf(out_,
                     "ctel: --trace: the transport has no trace hook; frames are not traced\n");
        std::fflush(out_);
    }
}

Tracer::~Tracer() {
    if (hooked() && hook_ != nullptr) hook_(nullptr, nullptr);
}

void Tracer::Frame(Direction dir, std::span<const uint8_t> frame) const {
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
    if (text != nullptr) {
        const std::size_t n = std::strlen(text);
        line += ", " + std::to_string(n) + " bytes of text";
        if (mode_ == TraceMode::kFull) line += ": " + std::string(text);
    }
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

}  // namespace cli
