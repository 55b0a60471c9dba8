// Frame checks and dispatch: from one received frame to its decoder.
#include "dispatch.h"

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "protocol/messages.h"  // the list's own rules are checked there

namespace libctel {

namespace {

// SlotSet finds slot n as the n-th function pointer of ctel_Handlers; the
// list gives each slot's place and signature, and ctel.h must agree.
#define CTEL_CONTEXT_FIRST(...) (void *context __VA_OPT__(, ) __VA_ARGS__)
#define CTEL_SLOT(index, member, name, shape, parameters)                                        \
    static_assert(offsetof(ctel_Handlers, member) == (index)*kSlotBytes,                         \
                  #member " is not slot " #index);                                               \
    static_assert(                                                                               \
        std::is_same_v<decltype(ctel_Handlers::member), int(*) CTEL_CONTEXT_FIRST parameters>,   \
        #member " does not take the listed arguments");                                          \
    static_assert(std::string_view(#member) == "On" #name || std::string_view(#member) == #name, \
                  #member " is not named after " #name);
#include "ctel_messages.def"
#undef CTEL_CONTEXT_FIRST

static_assert(sizeof(ctel_Handlers) == kSlotCount * kSlotBytes, "39 function pointers, no more");

}  // namespace

void ReportError(ctel_Client &client, int32_t code, Frame frame) noexcept {
    if (client.handlers != nullptr && client.handlers->OnError != nullptr)
        client.handlers->OnError(client.context, code, frame.data);
}

Flow DispatchFrame(ctel_Client &client, std::span<const uint8_t> bytes) noexcept {
    return CheckAndDecode(client, bytes);
}

}  // namespace libctel
