#include "trace.h"

#include <cstring>

#include "msgio_trace.h"
#include "output.h"

namespace cli {

namespace {

constexpr uint8_t kClassRequest = 0x00, kClassNotice = 0x81;

const char *RequestName(uint8_t type) {
    switch (type) {
    case 0: return "Register";
    case 1: return "GetProfile";
    case 3: return "PhonePreferences";
    case 8: return "UserCreate";
    case 9: return "UserList";
    case 10: return "UserRemove";
    case 11: return "UserRename";
    case 12: return "UserGetName";
    case 16: return "Dial";
    case 17: return "Disconnect";
    case 18: return "ConnectResp";
    case 21: return "CallProgress";
    case 22: return "VoiceDataResp";
    case 23: return "Snoop";
    case 32: return "Hold";
    case 33: return "Retrieve";
    case 34: return "Conference";
    case 35: return "Transfer";
    case 36: case 39: case 64: return "ListInfo";
    case 37: case 40: case 65: return "ListEntry";
    case 38: case 41: case 66: return "ListClear";
    case 80: case 81: case 82: return "ListRemove";
    case 84: case 85: return "ListSetFlags";
    case 101: return "UserUser";
    case 103: return "DisconnectCall";
    case 104: return "TamGetGlobalStatus";
    case 112: return "NoRingtimeRead";
    case 113: return "NoRingtimeWrite";
    case 115: return "MailAccounts";
    case 117: return "RSSConfig";
    case 118: return "MailAccount";
    case 119: return "AlarmClockRead";
    case 120: return "AlarmClockWrite";
    case 121: return "TamSetMonitor";
    case 128: return "DiversionList";
    case 129: return "DiversionSet";
    case 132: return "Signal";
    default: return nullptr;
    }
}

const char *EventName(uint8_t type) {
    switch (type) {
    case 0: return "Register";
    case 1: return "GetProfile";
    case 3: return "PhonePreferences";
    case 8: return "UserCreate";
    case 9: return "UserList";
    case 10: return "UserRemove";
    case 11: return "UserRename";
    case 12: return "UserGetName";
    case 16: return "Dial";
    case 18: return "ConnectInd";
    case 19: return "Event19";
    case 20: return "CallInfo";
    case 21: return "CallProgress";
    case 23: return "Snoop";
    case 36: case 39: case 64: return "ListInfo";
    case 37: case 40: case 65: return "ListEntry";
    case 51: return "Event51";
    case 80: case 81: case 82: return "ListRemove";
    case 89: return "Event89";
    case 96: return "Menu";
    case 97: return "TextPair";
    case 98: return "ByteRecord";
    case 99: return "DatedText";
    case 100: return "VoiceData";
    case 101: return "UserUserData";
    case 102: return "Event102";
    case 105: return "Text";
    case 112: return "NoRingtime";
    case 113: return "NoRingtimeWrite";
    case 114: return "MailAccounts";
    case 116: return "RSSConfig";
    case 119: return "AlarmClock";
    case 121: return "TamMonitor";
    case 128: return "DiversionList";
    case 131: return "Event131";
    default: return nullptr;
    }
}

// Walks a frame's fields from the payload on and marks the bytes of text
// fields. Reads never pass the frame: a field that runs past the end is
// cut there, and the walk ends.
class Walker {
public:
    explicit Walker(std::span<const uint8_t> frame)
        : f_(frame), hide_(frame.size(), true), pos_(frame.size() < 4 ? frame.size() : 4) {
        for (std::size_t i = 0; i < pos_; ++i) hide_[i] = false;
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
    void Str8() { Hide(U8()); }
    void Str16() { Hide(U16()); }
    void ShowRest() { Show(f_.size() - pos_); }
    bool more() const { return pos_ < f_.size(); }
    // Bytes not walked stay hidden.
    std::vector<bool> Done() && { return std::move(hide_); }

private:
    void Mark(std::size_t n, bool hide) {
        const std::size_t end = n > f_.size() - pos_ ? f_.size() : pos_ + n;
        for (; pos_ < end; ++pos_) hide_[pos_] = hide;
    }

    std::span<const uint8_t> f_;
    std::vector<bool> hide_;
    std::size_t pos_;
};

void WalkRequest(Walker &w, uint8_t type) {
    switch (type) {
    case 3: {  // the numbers, then the six preference values
        const unsigned n = w.U8();
        for (unsigned i = 0; i < n && w.more(); ++i) {
            w.Show(1);
            w.Hide(20);
        }
        w.ShowRest();
        break;
    }
    case 8: w.Str8(); w.ShowRest(); break;                 // name, application
    case 11: w.Show(2); w.Str8(); w.ShowRest(); break;     // user id, name
    case 16: {                                             // own number, source, number
        w.Show(1);
        w.Hide(20);
        w.Show(1);
        if (w.U8() == 0) w.Str8();
        w.ShowRest();
        break;
    }
    case 23: w.Hide(40); w.ShowRest(); break;              // two texts, byte
    case 101: w.Str16(); break;                            // the data
    case 120: w.Show(5); w.Hide(71); w.ShowRest(); break;  // settings, text, name
    case 129: w.Show(4); w.Hide(63); w.ShowRest(); break;  // numbers, three texts
    case 132: w.Str8(); w.Str8(); w.Str8(); w.ShowRest(); break;
    default: w.ShowRest(); break;
    }
}

void WalkEvent(Walker &w, uint8_t type) {
    switch (type) {
    case 3: {  // entries of a byte, a number and a text; the trailer's text
        const unsigned n = w.U8();
        for (unsigned i = 0; i < n && w.more(); ++i) {
            w.Show(1);
            w.Hide(37);
        }
        w.Show(1);
        w.Hide(21);
        w.ShowRest();
        break;
    }
    case 8: case 11: case 12: w.Show(4); w.Str8(); w.ShowRest(); break;
    case 9: {
        const unsigned n = w.U16();
        for (unsigned i = 0; i < n && w.more(); ++i) {
            w.Show(2);
            w.Str8();
            w.Show(1);
        }
        w.ShowRest();
        break;
    }
    case 18: case 89:
        w.Str8(); w.Str8(); w.Str8();
        w.Show(8);
        w.Str16(); w.Str16();
        w.ShowRest();
        break;
    case 20:
        w.Show(6);
        w.Str8(); w.Show(4); w.Str16();
        w.Show(2);
        w.Str8(); w.Show(4); w.Str16();
        w.Show(1);
        w.Str8();
        w.ShowRest();
        break;
    case 37: case 40: case 65: w.Show(2); w.Str8(); w.Str16(); w.Str8(); w.ShowRest(); break;
    case 96: w.Show(2); w.Str8(); w.Str8(); w.ShowRest(); break;
    case 97: w.Show(1); w.Hide(40); w.ShowRest(); break;
    case 99: w.Show(14); w.Str8(); w.ShowRest(); break;
    case 100: w.Str8(); w.ShowRest(); break;
    case 101: case 105: w.Str16(); w.ShowRest(); break;
    case 114: {
        const unsigned n = w.U16();
        for (unsigned i = 0; i < n && w.more(); ++i) {
            w.Show(1);
            for (int t = 0; t < 4; ++t) w.Str8();
            w.Show(2);
            w.Show(2 * w.U16());
            w.Show(6);
        }
        w.ShowRest();
        break;
    }
    case 116: {
        const unsigned n = w.U16();
        for (unsigned i = 0; i < n && w.more(); ++i) {
            w.Show(1);
            w.Str8();
            w.Str8();
            w.Show(5);
            w.Show(2 * w.U16());
        }
        w.ShowRest();
        break;
    }
    case 119:
        for (int i = 0; i < 3; ++i) {
            w.Show(4);
            w.Hide(71);
        }
        w.ShowRest();
        break;
    case 128: {
        const unsigned n = w.U16();
        for (unsigned i = 0; i < n && w.more(); ++i) {
            w.Show(4);
            w.Hide(42);
            w.Show(1);
            w.Hide(21);
        }
        w.ShowRest();
        break;
    }
    default: w.ShowRest(); break;
    }
}

}  // namespace

std::string MessageName(Direction dir, uint8_t type, uint8_t cls) {
    const char *name = dir == Direction::kOut && cls == kClassRequest ? RequestName(type)
                                                                      : EventName(type);
    std::string out = name != nullptr ? name : "type " + std::to_string(type);
    if (dir == Direction::kIn && cls == kClassNotice) out += " notice";
    return out;
}

std::vector<bool> TextBytes(Direction dir, std::span<const uint8_t> frame) {
    Walker w(frame);
    if (frame.size() >= 4) {
        if (dir == Direction::kOut)
            WalkRequest(w, frame[2]);
        else
            WalkEvent(w, frame[2]);
    }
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
    const std::vector<bool> hide = full ? std::vector<bool>(frame.size(), false) : TextBytes(dir, frame);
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

Tracer::Tracer(TraceMode mode, std::FILE *out) : mode_(mode), out_(out) {
    if (on()) msgio_SetTrace(OnTrace, this);
}

Tracer::~Tracer() {
    if (on()) msgio_SetTrace(nullptr, nullptr);
}

void Tracer::Frame(Direction dir, std::span<const uint8_t> frame) const {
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
