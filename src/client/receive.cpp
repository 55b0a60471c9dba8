// ReadHandler: one read pass over every complete frame the transport has.
#include <cstdlib>

#include "byte_order.h"
#include "client.h"
#include "dispatch.h"

namespace ctel {
namespace {

// Reads and dispatches frames until the transport has none, an error ends
// the pass, or the connection is closed (by the transport or a handler).
int32_t ReadPass(ctel_Client &client, msgio_Handle handle) noexcept {
    for (;;) {
        uint8_t lengthField[2];  // read only when msgio_RecvEx filled it
        int32_t count = 2;
        int32_t r = msgio_RecvEx(handle, 2, lengthField, &count);
        if (r < 0) {
            msgio_Close(handle);
            return 0;
        }
        if (count != 2) {
            if (r == 0) continue;
            return 0;
        }

        client.rxBuffer.filledLength = 0;
        const uint32_t announced = LoadU16LE(lengthField);
        if (client.rxCapacity < announced) {
            // The frame stays with the transport and is announced again later.
            if (DataStructResizeEx(&client.rxBuffer, announced, kSourceName, __LINE__) < 0)
                return CTEL_ERR_NOMEM;
        }
        client.rxCapacity = announced;

        r = msgio_RecvExData(handle, 0, &client.rxBuffer);
        if (r < 0) {
            msgio_Close(handle);
            return 0;
        }
        if (r == 0) continue;
        if (r != 2) return 0;

        const Flow flow = CheckAndDecode(
            client, std::span<const uint8_t>(client.rxBuffer.data, client.rxBuffer.filledLength));
        if (client.closed || flow == Flow::kEndPass) return 0;
    }
}

}  // namespace

int32_t ReadHandler(msgio_Handle handle, void *arg) noexcept {
    auto *client = static_cast<ctel_Client *>(arg);
    if (client == nullptr || client->closed) return 0;
    ++client->passDepth;
    const int32_t result = ReadPass(*client, handle);
    --client->passDepth;
    // A handler closed the client during the pass: release it now that
    // nothing of the pass uses it any more.
    if (client->closed && client->passDepth == 0) {
        ReleaseClient(*client);
        std::free(client);
    }
    return result;
}

}  // namespace ctel
