// The client record: the one piece of state the library keeps per connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_cache.h"
#include "ctel.h"
#include "datastruct.h"
#include "msgio.h"

struct ctel_Client {
    msgio_Handle handle;            // the transport stores it here on connect
    uint16_t userId;                // set by ctel_RegisterReq
    void *context;                  // the caller's, first argument of every handler
    const ctel_Handlers *handlers;  // the caller's table
    DataStruct rxBuffer;            // receive buffer, data = current frame
    uint32_t rxCapacity;            // announced length of the last frame
    uint32_t appId;                 // application id, whole
    uint8_t endpointId;             // set by ctel_RegisterReq; 0 before
    uint8_t firstCallId;            // 0xff: no call
    uint8_t secondCallId;           // 0xff: no call

    // Re-entrancy: a handler may close its own client inside a read pass.
    // CloseHandler then only marks the record; ReadHandler releases it
    // once the pass has unwound.
    uint8_t passDepth;  // > 0 while a read pass runs
    bool closed;        // CloseHandler has run

    libctel::BlockCache blocks;  // blocks handlers gave back, for the next events
};

// The transport stores the handle through the record's address.
static_assert(offsetof(ctel_Client, handle) == 0, "handle must be the first field");

namespace libctel {

inline constexpr uint8_t kNoCall = 0xff;
// Source-file name handed to the buffer functions for their diagnostics.
inline constexpr const char kSourceName[] = "telmux";
// The daemon's socket; the transport resolves it under TELMUX_ROOT.
inline constexpr const char kSocketPath[] = "/var/tmp/telmux";
inline constexpr int32_t kConnectMode = 5;  // framing mode of the transport
inline constexpr uint32_t kRxInitialSize = 50;

// Transport callbacks registered by ctel_Connect2.
int32_t ReadHandler(msgio_Handle handle, void *client) noexcept;
int32_t CloseHandler(msgio_Handle handle, void *client, int32_t closeArg1,
                     int32_t closeArg2) noexcept;

// Sets a record up as ctel_Connect2 does before connecting (receive buffer
// included). For decoding from memory (tests, fuzzing). Returns 0 or
// CTEL_ERR_NOMEM.
int32_t InitClient(ctel_Client &client, uint32_t appId, void *context,
                   const ctel_Handlers *handlers) noexcept;
// Releases what InitClient set up (not the record itself).
void ReleaseClient(ctel_Client &client) noexcept;

}  // namespace libctel
