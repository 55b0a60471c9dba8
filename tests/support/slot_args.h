// The data handler slots are given, by argument type: how a test frees
// what a handler keeps, and the slot a message type reaches (both from
// ctel_messages.def). Shared by the recorder and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "ctel.h"
#include "ctel_slots.hpp"
#include "datastruct.h"

namespace libctel::test {

// Frees data of a type handlers are given and may keep.
inline void Release(char *s) { std::free(s); }
inline void Release(char **msns) { ctel_FreeMSNArray(msns); }
inline void Release(ctel_CallInfo *call) { ctel_FreeCallInfo(call); }
inline void Release(ctel_CallTime *time) { std::free(time); }
inline void Release(ctel_UserEntry *users) { ctel_FreeUserArray(users); }
inline void Release(ctel_ByteRecord *record) { std::free(record); }
inline void Release(ctel_MailAccount *account) { ctel_FreeMailAccount(account); }
inline void Release(ctel_RSSConfig *entry) { ctel_FreeRSSConfig(entry); }
inline void Release(DataStruct *data) { DataStructFreeEx(&data, "test", 0); }

// Whether a handler argument of type T is data it may keep.
template <class T>
inline constexpr bool kOwned = requires(T p) { Release(p); };

// The slot a message type from the daemon reaches; -1 for none.
constexpr int SlotOfType(uint8_t type) {
#define CTEL_EVENT(t, notice, minLength, member, decoder, layout) \
    if (type == (t)) return ctel::slot::member;
#include "ctel_messages.def"
    return -1;
}

}  // namespace libctel::test
