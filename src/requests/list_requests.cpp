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
// the list has no such request or the index names no daemon list: 0 is no
// row of a list request, so SendRow refuses it.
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
    return SendRow<"ListInfo", "">(client, ListType(listIndex, kListInfo));
}

extern "C" CTEL_EXPORT int32_t ctel_List_EntryReq(ctel_Client *client, int32_t listIndex,
                                                  uint16_t entryIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return SendRow<"ListEntry", "2">(client, ListType(listIndex, kListEntry), entryIndex);
}

extern "C" CTEL_EXPORT int32_t ctel_List_ClearReq(ctel_Client *client, int32_t listIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return SendRow<"ListClear", "">(client, ListType(listIndex, kListClear));
}

extern "C" CTEL_EXPORT int32_t ctel_List_RemoveReq(ctel_Client *client, int32_t listIndex,
                                                   uint16_t entryIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return SendRow<"ListRemove", "2">(client, ListType(listIndex, kListRemove), entryIndex);
}

extern "C" CTEL_EXPORT int32_t ctel_List_SetFlagsReq(ctel_Client *client, int32_t listIndex,
                                                     uint16_t entryIndex, uint8_t flags) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // List 0 has no flags: its row holds 0, a registration, which SendRow
    // refuses as no row of ListSetFlags.
    return SendRow<"ListSetFlags", "21">(client, ListType(listIndex, kListSetFlags), entryIndex,
                                         flags);
}
