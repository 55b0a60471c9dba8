// Built in place of the phone book when it is left out
// (CTEL_WITH_PHONEBOOK=OFF): there is no store, so the local lists are empty.
#include "phonebook/local_lists.h"

namespace libctel {

int32_t LocalListInfo(ctel_Client &client, int32_t listIndex, int32_t, int32_t) noexcept {
    if (client.handlers != nullptr && client.handlers->OnListInfo != nullptr)
        client.handlers->OnListInfo(client.context, 0, listIndex, 0, 0);
    return 0;
}

}  // namespace libctel
