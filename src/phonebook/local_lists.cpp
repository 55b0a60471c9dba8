// Placeholder until the phone book lands: reports an empty local list.
#include "local_lists.h"

namespace ctel {

int32_t LocalListInfo(ctel_Client &client, int32_t listIndex, int32_t, int32_t) noexcept {
    if (client.handlers != nullptr && client.handlers->OnListInfo != nullptr)
        client.handlers->OnListInfo(client.context, 0, listIndex, 0, 0);
    return 0;
}

}  // namespace ctel
