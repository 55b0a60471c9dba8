// Call setup and control requests: dialling, answering, ending, holding
// and joining calls, user-to-user data, snooping and signalling.
#include "client/send.h"
#include "common/arguments.h"
#include "request_fields.h"

namespace libctel {
namespace {

// The source byte of a dial request: where the number to dial comes from.
constexpr uint8_t kSourceNumber = 0;     // given in the frame
constexpr uint8_t kSourceFirstList = 1;  // 1 to 3: daemon call list 0 to 2
constexpr uint8_t kSourceBook = 4;       // a phone-book entry
// Bounds the list index so that kSourceFirstList + listIndex stays within 1 to 3. An index of 3
// would give 4, which is kSourceBook, and the frame would name the wrong kind of source.
constexpr uint8_t kLastDaemonList = 2;

}  // namespace
}  // namespace libctel

using namespace libctel;

// Dials a number given as text. The number is required, while own may be null and then goes out
// with length 0. Counting of own stops at 20 characters. ctel_TAM_DialReq also dials through here,
// with a null own.
extern "C" CTEL_EXPORT int32_t ctel_DialReq(ctel_Client *client, const char *own, uint8_t b3,
                                            uint8_t endpoint, const char *dialNumber,
                                            uint8_t b6) noexcept {
    if (const int32_t r = CheckGiven(client, dialNumber)) return r;
    // The layout has one digit per field, but 3 and 0 each take a length and a pointer, so these
    // six digits consume eight arguments. Digits and arguments must be changed together. A number
    // of 256 characters or more is measured as 256, which the encoder refuses.
    return Send<"Dial", "311011">(client, Counted20Length(own), own, b3, kSourceNumber,
                                  Bytes8Length(dialNumber), dialNumber,
                                  EndpointOr(*client, endpoint), b6);
}

// Dials an entry of a daemon call list by its position, so the frame carries a 16-bit entry index
// where ctel_DialReq puts the number's text.
extern "C" CTEL_EXPORT int32_t ctel_DialReqList(ctel_Client *client, const char *own, uint8_t b3,
                                                uint8_t endpoint, uint8_t listIndex,
                                                uint16_t entryIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // Must come before the source byte is computed below: index 2 gives source 3, the highest list
    // source.
    if (listIndex > kLastDaemonList) return CTEL_ERR_INVALID;
    return Send<"Dial", "311211">(client, Counted20Length(own), own, b3,
                                  static_cast<uint8_t>(kSourceFirstList + listIndex), entryIndex,
                                  EndpointOr(*client, endpoint), 0);
}

extern "C" CTEL_EXPORT int32_t ctel_DialReqBook(ctel_Client *client, const char *own, uint8_t b3,
                                                uint8_t endpoint, uint8_t book, uint16_t entryId,
                                                uint16_t numberIndex) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // Only the low four bits of book are sent, so 0x12 goes out as 2 and no error is returned. The
    // entry id and the number index are passed on unchecked here.
    return Send<"Dial", "31112211">(client, Counted20Length(own), own, b3, kSourceBook,
                                    static_cast<uint8_t>(book & 0x0f), entryId, numberIndex,
                                    EndpointOr(*client, endpoint), 0);
}

// Ends a call in one of two ways: mode 0 sends a request without a call id, while modes 1 and 2
// take the id from the client's first or second call slot.
extern "C" CTEL_EXPORT int32_t ctel_DisconnectReq(ctel_Client *client, int32_t mode) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    uint8_t callId = kNoCall;
    switch (mode) {
        // Returns at once, so the kNoCall test below applies to modes 1 and 2 alone.
        case 0: return Send<"Disconnect", "">(client);
        case 1: callId = client->firstCallId; break;
        case 2: callId = client->secondCallId; break;
        default: return CTEL_ERR_NOTFOUND;
    }
    // The chosen slot holds no call, so nothing is sent. An unknown mode gives the same code, and
    // a caller cannot tell the two cases apart.
    if (callId == kNoCall) return CTEL_ERR_NOTFOUND;
    return Send<"DisconnectCall", "1">(client, callId);
}

// An endpoint of 0 is replaced by the client's own; w and b go out as given.
extern "C" CTEL_EXPORT int32_t ctel_ConnectResp(ctel_Client *client, uint16_t w, uint8_t endpoint,
                                                uint8_t b) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"ConnectResp", "211">(client, w, EndpointOr(*client, endpoint), b);
}

extern "C" CTEL_EXPORT int32_t ctel_CallProgressReq(ctel_Client *client, uint8_t value) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"CallProgress", "1">(client, value);
}

extern "C" CTEL_EXPORT int32_t ctel_VoiceDataResp(ctel_Client *client, uint16_t w, uint8_t endpoint,
                                                  uint8_t b) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"VoiceDataResp", "211">(client, w, EndpointOr(*client, endpoint), b);
}

extern "C" CTEL_EXPORT int32_t ctel_SnoopReq(ctel_Client *client, const char *s1, const char *s2,
                                             uint8_t b) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // The frame carries 45 payload bytes of which the named fields fill 41;
    // the last 4 go out as zeros.
    return Send<"Snoop", "7714">(client, s1, s2, b, 0);
}

extern "C" CTEL_EXPORT int32_t ctel_HoldReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"Hold", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_RetrieveReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"Retrieve", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_ConferenceReq(ctel_Client *client, uint8_t value) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"Conference", "1">(client, value);
}

extern "C" CTEL_EXPORT int32_t ctel_TransferReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"Transfer", "">(client);
}

// Sends length bytes from data as a single field. The length is taken from the caller and no
// terminator is looked for, so the data may contain zero bytes.
extern "C" CTEL_EXPORT int32_t ctel_UserUserReq(ctel_Client *client, uint16_t length,
                                                const void *data) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // A null pointer is accepted for an empty message, which ctel_UserUserDataReq relies on.
    if (data == nullptr && length != 0) return CTEL_ERR_INVALID;
    return Send<"UserUser", "5">(client, length, data);
}

// Sends the unread part of a buffer: with filledLength 10 and readOffset 4, six bytes go out
// starting at data + 4. The buffer is const, so readOffset does not move and a second call sends
// the same bytes again.
extern "C" CTEL_EXPORT int32_t ctel_UserUserDataReq(ctel_Client *client,
                                                    const DataStruct *buffer) noexcept {
    if (const int32_t r = CheckGiven(client, buffer)) return r;
    // Has to precede the subtraction, which is unsigned: 4 - 10 would wrap to 4294967290 and be
    // reported as too big instead of invalid.
    if (buffer->readOffset > buffer->filledLength) return CTEL_ERR_INVALID;
    const uint32_t length = buffer->filledLength - buffer->readOffset;
    // Cutting the length to 16 bits would send the wrong bytes.
    if (length > 0xffff) return CTEL_ERR_TOOBIG;
    // Handled before the null test, so a buffer with nothing unread is valid even without a data
    // pointer, and no offset is added to null.
    if (length == 0) return ctel_UserUserReq(client, 0, nullptr);
    if (buffer->data == nullptr) return CTEL_ERR_INVALID;
    return ctel_UserUserReq(client, static_cast<uint16_t>(length),
                            buffer->data + buffer->readOffset);
}

extern "C" CTEL_EXPORT int32_t ctel_SignalReq(ctel_Client *client, const char *s1, const char *s2,
                                              const char *s3, uint8_t b5, uint8_t b6,
                                              uint8_t b7) noexcept {
    // All three strings are required here, unlike own in ctel_DialReq. An empty string still
    // passes as a field of length 0.
    if (const int32_t r = CheckGiven(client, s1, s2, s3)) return r;
    return Send<"Signal", "000111">(client, Bytes8Length(s1), s1, Bytes8Length(s2), s2,
                                    Bytes8Length(s3), s3, b5, b6, b7);
}
