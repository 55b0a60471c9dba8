// The decoders of incoming frames, one per message type (or group of types
// sharing a layout). Each is reached through its DispatchTable row only after
// the frame's length, class, slot and minimum length have been checked.
#pragma once

#include "client/client.h"
#include "client/frame.h"

namespace libctel {

using Decoder = Flow (*)(ctel_Client &client, Frame frame);

// The decoders the list's event rows name, each in the file of its
// family (user_events.cpp, call_events.cpp, ...). A decoder of several
// types is declared once per row, which C++ allows.
#define CTEL_EVENT(type, notice, minLength, member, decoder, layout) \
    Flow decoder(ctel_Client &, Frame) noexcept;
#include "ctel_messages.def"

// The list index of a call-list frame: class * 256 + type -> 0, 1, 2 or 0xff.
int ListIndexOf(uint8_t cls, uint8_t type) noexcept;

}  // namespace libctel
