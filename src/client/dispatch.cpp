// Frame checks and dispatch: from one received frame to its decoder.
#include "dispatch.h"

#include <cstddef>

namespace libctel {

namespace {

// SlotSet finds slot n as the n-th function pointer of ctel_Handlers.
constexpr bool SlotAt(std::size_t slot, std::size_t offset) { return offset == slot * kSlotBytes; }
static_assert(sizeof(ctel_Handlers) == kSlotCount * kSlotBytes, "39 function pointers, no more");
static_assert(SlotAt(0, offsetof(ctel_Handlers, OnClosed)));
static_assert(SlotAt(1, offsetof(ctel_Handlers, OnUserCreate)));
static_assert(SlotAt(2, offsetof(ctel_Handlers, OnUserList)));
static_assert(SlotAt(3, offsetof(ctel_Handlers, OnUserRemove)));
static_assert(SlotAt(4, offsetof(ctel_Handlers, OnUserRename)));
static_assert(SlotAt(5, offsetof(ctel_Handlers, OnUserGetName)));
static_assert(SlotAt(6, offsetof(ctel_Handlers, OnRegister)));
static_assert(SlotAt(7, offsetof(ctel_Handlers, OnGetProfile)));
static_assert(SlotAt(8, offsetof(ctel_Handlers, OnPhonePreferences)));
static_assert(SlotAt(9, offsetof(ctel_Handlers, OnDial)));
static_assert(SlotAt(10, offsetof(ctel_Handlers, OnConnectInd)));
static_assert(SlotAt(11, offsetof(ctel_Handlers, OnEvent19)));
static_assert(SlotAt(12, offsetof(ctel_Handlers, OnCallInfo)));
static_assert(SlotAt(13, offsetof(ctel_Handlers, OnCallProgress)));
static_assert(SlotAt(14, offsetof(ctel_Handlers, OnListInfo)));
static_assert(SlotAt(15, offsetof(ctel_Handlers, OnListRemove)));
static_assert(SlotAt(16, offsetof(ctel_Handlers, OnListEntry)));
static_assert(SlotAt(17, offsetof(ctel_Handlers, Reserved17)));
static_assert(SlotAt(18, offsetof(ctel_Handlers, OnListWrite)));
static_assert(SlotAt(19, offsetof(ctel_Handlers, OnEvent51)));
static_assert(SlotAt(20, offsetof(ctel_Handlers, OnMenu)));
static_assert(SlotAt(21, offsetof(ctel_Handlers, OnNoRingtime)));
static_assert(SlotAt(22, offsetof(ctel_Handlers, OnNoRingtimeWrite)));
static_assert(SlotAt(23, offsetof(ctel_Handlers, OnTextPair)));
static_assert(SlotAt(24, offsetof(ctel_Handlers, OnByteRecord)));
static_assert(SlotAt(25, offsetof(ctel_Handlers, OnDatedText)));
static_assert(SlotAt(26, offsetof(ctel_Handlers, OnVoiceData)));
static_assert(SlotAt(27, offsetof(ctel_Handlers, OnUserUserData)));
static_assert(SlotAt(28, offsetof(ctel_Handlers, OnEvent102)));
static_assert(SlotAt(29, offsetof(ctel_Handlers, OnMailAccounts)));
static_assert(SlotAt(30, offsetof(ctel_Handlers, OnRSSConfig)));
static_assert(SlotAt(31, offsetof(ctel_Handlers, OnAlarmClock)));
static_assert(SlotAt(32, offsetof(ctel_Handlers, OnSnoop)));
static_assert(SlotAt(33, offsetof(ctel_Handlers, OnTamMonitor)));
static_assert(SlotAt(34, offsetof(ctel_Handlers, OnDiversionList)));
static_assert(SlotAt(35, offsetof(ctel_Handlers, OnText)));
static_assert(SlotAt(36, offsetof(ctel_Handlers, OnEvent89)));
static_assert(SlotAt(37, offsetof(ctel_Handlers, OnError)));
static_assert(SlotAt(38, offsetof(ctel_Handlers, OnEvent131)));

}  // namespace

void ReportError(ctel_Client &client, int32_t code, Frame frame) noexcept {
    if (client.handlers != nullptr && client.handlers->OnError != nullptr)
        client.handlers->OnError(client.context, code, frame.data);
}

Flow DispatchFrame(ctel_Client &client, std::span<const uint8_t> bytes) noexcept {
    return CheckAndDecode(client, bytes);
}

}  // namespace libctel
