// ReadHandler: one read pass over every complete frame the transport has.
#include <cstdlib>

#include "byte_order.h"
#include "client.h"
#include "dispatch.h"

namespace libctel {
namespace {

// What the pass does after a receive call that gave no length (msgio_RecvEx,
// count not 2) or no frame (msgio_RecvExData, any result but 2): a failed
// connection is closed and ends the pass; 0 asks again; anything else ends
// the pass for now.
enum class Next : uint8_t { kAskAgain, kEnd };

Next AfterNothing(msgio_Handle handle, int32_t r) noexcept {
    if (r < 0) {
        msgio_Close(handle);
        return Next::kEnd;
    }
    return r == 0 ? Next::kAskAgain : Next::kEnd;
}

// Reads and dispatches frames until the transport has none, an error ends
// the pass, or the connection is closed (by the transport or a handler).
// The path of a frame that is there and accepted falls straight through:
// every other case branches away from it.
int32_t ReadPass(ctel_Client &client, msgio_Handle handle) noexcept {
    for (;;) {
        uint8_t lengthField[2];  // read only when msgio_RecvEx filled it
        int32_t count = 2;
        const int32_t announcedResult = msgio_RecvEx(handle, 2, lengthField, &count);
        if (announcedResult < 0 || count != 2) [[unlikely]] {
            if (AfterNothing(handle, announcedResult) == Next::kAskAgain) continue;
            return 0;
        }

        client.rxBuffer.filledLength = 0;
        const uint32_t announced = LoadU16LE(lengthField);
        if (client.rxCapacity < announced) [[unlikely]] {
            // The frame stays with the transport and is announced again later.
            if (DataStructResizeEx(&client.rxBuffer, announced, kSourceName, __LINE__) < 0)
                return CTEL_ERR_NOMEM;
        }
        client.rxCapacity = announced;

        const int32_t r = msgio_RecvExData(handle, 0, &client.rxBuffer);
        if (r != 2) [[unlikely]] {
            if (AfterNothing(handle, r) == Next::kAskAgain) continue;
            return 0;
        }

        const Flow flow = CheckAndDecode(
            client, std::span<const uint8_t>(client.rxBuffer.data, client.rxBuffer.filledLength));
        if (client.closed || flow == Flow::kEndPass) [[unlikely]]
            return 0;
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

}  // namespace libctel
