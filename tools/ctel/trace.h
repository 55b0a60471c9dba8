// --trace: every frame in both directions as hex with its message name, and
// every phone-book store operation. Texts (numbers, names, entry texts,
// user data) are masked as "xx" unless the mode is full; lengths, types and
// numeric fields stay visible.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture.h"
#include "msgio_trace.h"
#include "session.h"

namespace cli {

enum class Direction { kOut, kIn };

// The message's name by direction, type and class ("UserList", "ListInfo
// notice", "type 77").
std::string MessageName(Direction dir, uint8_t type, uint8_t cls);
// Which bytes of a frame carry text: true hides the byte. A frame that ends
// early leaves the rest of its bytes hidden.
std::vector<bool> TextBytes(Direction dir, std::span<const uint8_t> frame);
// One trace line, without newline:
// "> Register (type 0, class 0x00, 8 bytes): 08 00 00 00 01 00 01 01".
std::string TraceLine(Direction dir, std::span<const uint8_t> frame, bool full);

// The transport's msgio_SetTrace, or null when the transport has no trace
// hook (the reference is weak, so ctel links against such a transport).
using SetTraceHook = void (*)(msgio_TraceCallback callback, void *arg);
SetTraceHook TransportTraceHook();

// Installs itself as the transport's trace while it lives (mode not off, or
// a capture given) and hands every frame to the trace text and the capture.
// Without a trace hook it says so once on out (trace mode on) and traces
// the phone-book store operations only.
class Tracer {
public:
    Tracer(TraceMode mode, std::FILE *out, SetTraceHook hook = TransportTraceHook(),
           capture::Writer *capture = nullptr);
    ~Tracer();
    Tracer(const Tracer &) = delete;
    Tracer &operator=(const Tracer &) = delete;

    bool on() const { return mode_ != TraceMode::kOff; }
    bool hooked() const { return on() || capture_ != nullptr; }
    void Frame(Direction dir, std::span<const uint8_t> frame) const;
    // A phone-book store operation and the entry text (UTF-8) it moved, if
    // any.
    void Store(const std::string &operation, const char *text) const;

private:
    TraceMode mode_;
    std::FILE *out_;
    SetTraceHook hook_;
    capture::Writer *capture_;
};

}  // namespace cli
