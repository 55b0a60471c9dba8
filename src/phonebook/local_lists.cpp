// The local lists 16 and 17: phone books of the store, reported through
// the same handler slots as the daemon's lists.
#include "local_lists.h"

#include "book.h"
#include "common/arguments.h"

namespace libctel {

int32_t LocalListInfo(ctel_Client &client, int32_t listIndex, int32_t storeArg1,
                      int32_t storeArg2) noexcept {
    int32_t count = ctel_Book_InfoReq(BookIdOf(client, listIndex), listIndex, storeArg1, storeArg2);
    // A failure is no count: reporting 0 would make it look like an empty list.
    if (count < 0) return count;
    if (client.handlers != nullptr && client.handlers->OnListInfo != nullptr)
        client.handlers->OnListInfo(client.context, 0, listIndex, static_cast<uint16_t>(count), 0);
    return 0;
}

}  // namespace libctel

extern "C" {

CTEL_EXPORT int32_t ctel_List_WriteReq(ctel_Client *client, int32_t listIndex, uint16_t entryId,
                                       mxml_node_t *tree) noexcept {
    if (const int32_t r = libctel::CheckGiven(client)) return r;
    uint16_t id = entryId;
    // The last argument reaches the store only when tree is null (a delete),
    // and is then 0: nothing of the tree is handed on.
    int32_t r = ctel_Book_WriteReq(libctel::BookIdOf(*client, listIndex), &id, tree, 0);
    if (r >= 0 && client->handlers != nullptr && client->handlers->OnListWrite != nullptr)
        client->handlers->OnListWrite(client->context, 0, listIndex, id);
    return r;
}

CTEL_EXPORT int32_t ctel_List_DelBook(ctel_Client *client, int32_t listIndex, int32_t reserved1,
                                      int32_t reserved2) noexcept {
    if (const int32_t r = libctel::CheckGiven(client)) return r;
    return ctel_Book_DelBook(libctel::BookIdOf(*client, listIndex), listIndex, reserved1,
                             reserved2);
}

CTEL_EXPORT int32_t ctel_List_DelCategory(ctel_Client *client, int32_t listIndex,
                                          const char *category, int32_t reserved) noexcept {
    if (const int32_t r = libctel::CheckGiven(client, category)) return r;
    return ctel_Book_DelCategory(libctel::BookIdOf(*client, listIndex), category, category,
                                 reserved);
}

}  // extern "C"
