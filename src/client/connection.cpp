// Opening and closing the connection; the client record's life.
#include <cstdlib>
#include <cstring>

#include "client.h"
#include "common/alloc.h"
#include "common/arguments.h"

namespace libctel {

int32_t InitClient(ctel_Client &client, uint32_t appId, void *context,
                   const ctel_Handlers *handlers) noexcept {
    std::memset(&client, 0, sizeof client);
    if (DataStructInitAllocEx(&client.rxBuffer, kRxInitialSize, kSourceName, __LINE__) < 0)
        return CTEL_ERR_NOMEM;
    client.userId = 0;
    client.context = context;
    client.handlers = handlers;
    client.rxCapacity = 4;
    client.appId = appId;
    client.endpointId = 0;
    client.firstCallId = kNoCall;
    client.secondCallId = kNoCall;
    return 0;
}

void ReleaseClient(ctel_Client &client) noexcept {
    client.blocks.Clear();
    std::free(client.rxBuffer.data);
    client.rxBuffer.data = nullptr;
}

int32_t CloseHandler(msgio_Handle, void *arg, int32_t closeArg1, int32_t closeArg2) noexcept {
    auto *client = static_cast<ctel_Client *>(arg);
    if (client == nullptr || client->closed) return 0;
    client->closed = true;
    if (client->handlers != nullptr && client->handlers->OnClosed != nullptr)
        client->handlers->OnClosed(client->context, client, closeArg1, closeArg2);
    // Closed from inside a read pass (a handler called ctel_Close): the pass
    // still holds the record and releases it once it has unwound.
    if (client->passDepth > 0) return 0;
    ReleaseClient(*client);
    std::free(client);
    return 0;
}

}  // namespace libctel

using namespace libctel;

extern "C" CTEL_EXPORT int32_t ctel_Connect2(ctel_Client **outClient, msgio_Handle *outHandle,
                                             uint32_t appId, void *context,
                                             const ctel_Handlers *handlers) noexcept {
    // Checked before connecting: a connection nobody can reach would stay open.
    if (const int32_t r = CheckGiven(outClient)) return r;
    auto *client = static_cast<ctel_Client *>(Malloc(sizeof(ctel_Client)));
    if (client == nullptr) return CTEL_ERR_NOMEM;
    if (InitClient(*client, appId, context, handlers) < 0) {
        std::free(client);
        return CTEL_ERR_NOMEM;
    }
    const int32_t result = msgio_ConnectLocal(kSocketPath, kConnectMode, &client->handle, client,
                                              ReadHandler, CloseHandler);
    if (result < 0) {
        ReleaseClient(*client);
        std::free(client);
        return result;
    }
    if (outHandle != nullptr) *outHandle = client->handle;
    *outClient = client;
    return result;
}

extern "C" CTEL_EXPORT int32_t ctel_Connect(ctel_Client **outClient, msgio_SocketList *socketList,
                                            uint32_t appId, void *context,
                                            const ctel_Handlers *handlers) noexcept {
    if (const int32_t r = CheckGiven(outClient, socketList)) return r;
    ctel_Client *client = nullptr;
    msgio_Handle handle = 0;
    const int32_t result = ctel_Connect2(&client, &handle, appId, context, handlers);
    if (result < 0) return result;
    // A connection that is not in the caller's list would never be serviced:
    // report the failure instead of handing out a dead client.
    const int32_t added = msgio_SocketList_Add(socketList, handle);
    if (added < 0) {
        msgio_Close(handle);
        return added;
    }
    *outClient = client;
    return result;
}

extern "C" CTEL_EXPORT int32_t ctel_Close(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // CloseHandler may release the record inside msgio_Close: read nothing after.
    return msgio_Close(client->handle);
}

extern "C" CTEL_EXPORT void *ctel_GetContext(const ctel_Client *client) noexcept {
    return CheckGiven(client) != 0 ? nullptr : client->context;
}
