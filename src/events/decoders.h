// The decoders of incoming frames, one per message type (or group of types
// sharing a layout). Each is reached through its DispatchTable row only after
// the frame's length, class, slot and minimum length have been checked.
#pragma once

#include "client/client.h"
#include "client/frame.h"

namespace libctel {

using Decoder = Flow (*)(ctel_Client &client, Frame frame);

// Users and registration (user_events.cpp)
Flow DecodeRegister(ctel_Client &, Frame) noexcept;          // 0
Flow DecodeGetProfile(ctel_Client &, Frame) noexcept;        // 1
Flow DecodePhonePreferences(ctel_Client &, Frame) noexcept;  // 3
Flow DecodeUserCreateRename(ctel_Client &, Frame) noexcept;  // 8, 11
Flow DecodeUserList(ctel_Client &, Frame) noexcept;          // 9
Flow DecodeUserRemove(ctel_Client &, Frame) noexcept;        // 10
Flow DecodeUserGetName(ctel_Client &, Frame) noexcept;       // 12

// Calls (call_events.cpp)
Flow DecodeDial(ctel_Client &, Frame) noexcept;          // 16
Flow DecodeConnectInd(ctel_Client &, Frame) noexcept;    // 18
Flow DecodeEvent19(ctel_Client &, Frame) noexcept;       // 19
Flow DecodeCallInfo(ctel_Client &, Frame) noexcept;      // 20
Flow DecodeCallProgress(ctel_Client &, Frame) noexcept;  // 21
Flow DecodeSnoop(ctel_Client &, Frame) noexcept;         // 23
Flow DecodeEvent51(ctel_Client &, Frame) noexcept;       // 51
Flow DecodeEvent89(ctel_Client &, Frame) noexcept;       // 89

// Call lists (list_events.cpp)
Flow DecodeListInfo(ctel_Client &, Frame) noexcept;    // 36, 39, 64
Flow DecodeListEntry(ctel_Client &, Frame) noexcept;   // 37, 40, 65
Flow DecodeListRemove(ctel_Client &, Frame) noexcept;  // 80, 81, 82

// Answering machine, menus, voice and user data (tam_events.cpp)
Flow DecodeMenu(ctel_Client &, Frame) noexcept;          // 96
Flow DecodeTextPair(ctel_Client &, Frame) noexcept;      // 97
Flow DecodeByteRecord(ctel_Client &, Frame) noexcept;    // 98
Flow DecodeDatedText(ctel_Client &, Frame) noexcept;     // 99
Flow DecodeVoiceData(ctel_Client &, Frame) noexcept;     // 100
Flow DecodeUserUserData(ctel_Client &, Frame) noexcept;  // 101
Flow DecodeEvent102(ctel_Client &, Frame) noexcept;      // 102
Flow DecodeText(ctel_Client &, Frame) noexcept;          // 105
Flow DecodeTamMonitor(ctel_Client &, Frame) noexcept;    // 121
Flow DecodeEvent131(ctel_Client &, Frame) noexcept;      // 131

// Service settings (settings_events.cpp)
Flow DecodeNoRingtime(ctel_Client &, Frame) noexcept;       // 112
Flow DecodeNoRingtimeWrite(ctel_Client &, Frame) noexcept;  // 113
Flow DecodeMailAccounts(ctel_Client &, Frame) noexcept;     // 114
Flow DecodeRSSConfig(ctel_Client &, Frame) noexcept;        // 116
Flow DecodeAlarmClock(ctel_Client &, Frame) noexcept;       // 119
Flow DecodeDiversionList(ctel_Client &, Frame) noexcept;    // 128

// The list index of a call-list frame: class * 256 + type -> 0, 1, 2 or 0xff.
int ListIndexOf(uint8_t cls, uint8_t type) noexcept;

}  // namespace libctel
