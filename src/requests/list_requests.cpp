// Call list requests: info, entry, clear, remove and set flags for the
// daemon's lists 0 to 2; the info request of lists 16 and 17 is served from
// the local store.
#include "client/send.h"
#include "common/arguments.h"
#include "list_codes.h"
#include "phonebook/local_lists.h"

namespace libctel {
namespace {

// The request type of operation op on daemon list listIndex, or 0 when
// the list has no such request or the index names no daemon list.
uint8_t ListType(int32_t listIndex, ListOp op) noexcept {
    if (listIndex < 0 || listIndex >= static_cast<int32_t>(kDaemonLists)) return 0;
    return ListCodes[listIndex][op];
}

bool IsLocalList(int32_t listIndex) noexcept {
    return listIndex == kLocalListBit || listIndex == (kLocalListBit | 1);
}

}  // namespace
}  // namespace libctel

using namespace libctel;

extern "C" CTEL_EXPORT int32_t ctel_List_InfoReq(ctel_Client *client, int32_t listIndex,
                                                 int32_t storeArg1, int32_t storeArg2) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    if ((listIndex & kLocalListBit) != 0) {
        if (!IsLocalList(listIndex)) return CTEL_ERR_INVALID;
        return LocalListInfo(*client, listIndex, storeArg1, storeArg2);
    }
    const uint8_t type = ListType(listIndex, kListInfo);
    if (type == 0) return CTEL_ERR_INVALID;
    return Send<"">(client, type);
}

extern "C" CTEL_EXPORT int32_t ctel_List_EntryReq(ctel_Client *client, int32_t listIndex,
                                                  uint16_t entryIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    const uint8_t type = ListType(listIndex, kListEntry);
    if (type == 0) return CTEL_ERR_INVALID;
    return Send<"2">(client, type, entryIndex);
}

extern "C" CTEL_EXPORT int32_t ctel_List_ClearReq(ctel_Client *client, int32_t listIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    const uint8_t type = ListType(listIndex, kListClear);
    if (type == 0) return CTEL_ERR_INVALID;
    return Send<"">(client, type);
}

extern "C" CTEL_EXPORT int32_t ctel_List_RemoveReq(ctel_Client *client, int32_t listIndex,
                                                   uint16_t entryIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    const uint8_t type = ListType(listIndex, kListRemove);
    if (type == 0) return CTEL_ERR_INVALID;
    return Send<"2">(client, type, entryIndex);
}

extern "C" CTEL_EXPORT int32_t ctel_List_SetFlagsReq(ctel_Client *client, int32_t listIndex,
                                                     uint16_t entryIndex, uint8_t flags) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // List 0 has no flags: its row holds 0, which would be a registration.
    const uint8_t type = ListType(listIndex, kListSetFlags);
    if (type == 0) return CTEL_ERR_INVALID;
    return Send<"21">(client, type, entryIndex, flags);
}
