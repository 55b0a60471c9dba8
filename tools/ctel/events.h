// The handler table of ctel: every slot turns its arguments into an Event
// with stable snake_case field names and hands it to one sink.
#pragma once

#include <functional>

#include "ctel.hpp"
#include "error_name.h"
#include "output.h"

namespace cli {

using EventSink = std::function<void(Event)>;

// Callables for every slot of the table.
ctel::Handlers EventHandlers(EventSink sink);

// "local", "peer", "error" (MSGIO_CLOSE_*), or the number.
std::string CloseReasonName(int32_t reason);

// Field objects shared with other commands.
Json CallInfoJson(const ctel_CallInfo *call);
Json CallTimeJson(const ctel_CallTime *time);
Json AlarmJson(const ctel_AlarmClock &alarm);

}  // namespace cli
