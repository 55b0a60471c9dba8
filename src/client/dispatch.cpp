// Frame checks and dispatch: from one received frame to its decoder.
#include "dispatch.h"

#include "byte_order.h"

namespace ctel {

bool SlotSet(const ctel_Handlers &h, uint8_t slot) noexcept {
    switch (slot) {
        case 0: return h.OnClosed != nullptr;
        case 1: return h.OnUserCreate != nullptr;
        case 2: return h.OnUserList != nullptr;
        case 3: return h.OnUserRemove != nullptr;
        case 4: return h.OnUserRename != nullptr;
        case 5: return h.OnUserGetName != nullptr;
        case 6: return h.OnRegister != nullptr;
        case 7: return h.OnGetProfile != nullptr;
        case 8: return h.OnPhonePreferences != nullptr;
        case 9: return h.OnDial != nullptr;
        case 10: return h.OnConnectInd != nullptr;
        case 11: return h.OnEvent19 != nullptr;
        case 12: return h.OnCallInfo != nullptr;
        case 13: return h.OnCallProgress != nullptr;
        case 14: return h.OnListInfo != nullptr;
        case 15: return h.OnListRemove != nullptr;
        case 16: return h.OnListEntry != nullptr;
        case 17: return h.Reserved17 != nullptr;
        case 18: return h.OnListWrite != nullptr;
        case 19: return h.OnEvent51 != nullptr;
        case 20: return h.OnMenu != nullptr;
        case 21: return h.OnNoRingtime != nullptr;
        case 22: return h.OnNoRingtimeWrite != nullptr;
        case 23: return h.OnTextPair != nullptr;
        case 24: return h.OnByteRecord != nullptr;
        case 25: return h.OnDatedText != nullptr;
        case 26: return h.OnVoiceData != nullptr;
        case 27: return h.OnUserUserData != nullptr;
        case 28: return h.OnEvent102 != nullptr;
        case 29: return h.OnMailAccounts != nullptr;
        case 30: return h.OnRSSConfig != nullptr;
        case 31: return h.OnAlarmClock != nullptr;
        case 32: return h.OnSnoop != nullptr;
        case 33: return h.OnTamMonitor != nullptr;
        case 34: return h.OnDiversionList != nullptr;
        case 35: return h.OnText != nullptr;
        case 36: return h.OnEvent89 != nullptr;
        case 37: return h.OnError != nullptr;
        case 38: return h.OnEvent131 != nullptr;
        default: return false;
    }
}

void ReportError(ctel_Client &client, int32_t code, const Frame &frame) noexcept {
    if (client.handlers != nullptr && client.handlers->OnError != nullptr)
        client.handlers->OnError(client.context, code, frame.bytes.data());
}

Flow DispatchFrame(ctel_Client &client, std::span<const uint8_t> bytes) noexcept {
    const std::size_t n = bytes.size();
    if (n < kHeaderSize || LoadU16LE(bytes.data()) != n)
        return Fail(client, CTEL_ERR_FORMAT, Frame{bytes, 0, 0});

    const Frame frame{bytes, bytes[2], bytes[3]};
    if (frame.type >= kTypeCount) return Flow::kNext;
    const DispatchRow &row = DispatchTable[frame.type];
    const bool accepted = frame.cls == kClassAnswer || (frame.cls == kClassNotice && row.notice);
    if (!accepted) return Flow::kNext;
    if (row.minLength == 0 || client.handlers == nullptr || !SlotSet(*client.handlers, row.slot))
        return Flow::kNext;
    if (n < row.minLength) return Fail(client, CTEL_ERR_SHORT, frame);
    return row.decode(client, frame);
}

}  // namespace ctel
