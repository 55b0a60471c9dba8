// Call events: dial answers, connect indications, call information and the
// small call notices (the list's rows of the call slots name their types).
#include "decoders.h"
#include "event_util.h"
#include "head.h"

namespace libctel {
namespace {

// Records of the connect indication (18) and of type 89 always have kind 2.
constexpr int32_t kConnectKind = 2;

// Types 18 and 89 share their layout up to the tag; the tail differs.
struct ConnectTail {
    std::size_t beforeLongTexts;  // four values, two length prefixes, the tail
    std::size_t afterLongTexts;   // tag and tail
};
constexpr ConnectTail kTail18{17, 5};
constexpr ConnectTail kTail89{15, 3};

// The common part of types 18 and 89: event text, both records and the
// tag, leaving the cursor at the tail. Returns 0 or the error to fail with.
int32_t DecodeConnectBody(BlockCache &cache, Cursor &c, const ConnectTail &tail, OwnedStr &text,
                          OwnedCall &call1, OwnedCall &call2) noexcept {
    call1 = NewCallInfo(cache, kConnectKind);
    call2 = NewCallInfo(cache, kConnectKind);
    if (!call1 || !call2) return CTEL_ERR_NOMEM;

    char *raw = nullptr;
    if (!ReadTextOrNull(cache, c, 1, &raw)) return CTEL_ERR_INVALID;
    text.reset(raw);
    if (!ReadTextOrNull(cache, c, 1, &call1->shortText) ||
        !ReadTextOrNull(cache, c, 1, &call2->shortText))
        return CTEL_ERR_INVALID;
    if (!c.Has(tail.beforeLongTexts)) return CTEL_ERR_INVALID;
    if (!c.U16(call1->param1) || !c.U16(call1->param2) || !c.U16(call2->param1) ||
        !c.U16(call2->param2))
        return CTEL_ERR_INVALID;
    if (!ReadTextOrNull(cache, c, 2, &call1->longText) ||
        !ReadTextOrNull(cache, c, 2, &call2->longText))
        return CTEL_ERR_INVALID;
    if (!c.Has(tail.afterLongTexts)) return CTEL_ERR_INVALID;
    uint8_t tag = 0;
    if (!c.U8(tag)) return CTEL_ERR_INVALID;
    call1->tag = tag;
    call2->tag = tag;
    return 0;
}

}  // namespace

Flow DecodeDial(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t byte0 = 0, byte1 = 0, byte2 = 0;
    uint16_t code = 0;
    ReadHead<DecodeDial>(c, byte0, byte1, code, byte2);
    client.handlers->OnDial(client.context, byte0, byte1, code, byte2);
    return Flow::kNext;
}

Flow DecodeEvent19(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t value = 0;
    uint8_t byte0 = 0;
    ReadHead<DecodeEvent19>(c, value, byte0);
    client.handlers->OnEvent19(client.context, value, byte0);
    return Flow::kNext;
}

Flow DecodeCallProgress(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t progress = 0;
    ReadHead<DecodeCallProgress>(c, progress);
    client.handlers->OnCallProgress(client.context, progress);
    return Flow::kNext;
}

Flow DecodeSnoop(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t value = 0;
    ReadHead<DecodeSnoop>(c, value);
    client.handlers->OnSnoop(client.context, value);
    return Flow::kNext;
}

Flow DecodeEvent51(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t byte0 = 0;
    ReadHead<DecodeEvent51>(c, byte0);
    client.handlers->OnEvent51(client.context, byte0);
    return Flow::kNext;
}

Flow DecodeConnectInd(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    OwnedStr text;
    OwnedCall call1, call2;
    if (const int32_t e = DecodeConnectBody(client.blocks, c, kTail18, text, call1, call2); e != 0)
        return Fail(client, e, frame);
    uint8_t tail1 = 0, tail3 = 0;
    uint16_t tail2 = 0;
    if (!c.U8(tail1) || !c.U16(tail2) || !c.U8(tail3)) return Fail(client, CTEL_ERR_INVALID, frame);

    const int kept = client.handlers->OnConnectInd(client.context, text.get(), call1.get(),
                                                   call2.get(), tail1, tail2, tail3);
    KeepIf(client.blocks, kept, text, call1, call2);
    return Flow::kNext;
}

Flow DecodeEvent89(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    OwnedStr text;
    OwnedCall call1, call2;
    if (const int32_t e = DecodeConnectBody(client.blocks, c, kTail89, text, call1, call2); e != 0)
        return Fail(client, e, frame);
    uint8_t tail1 = 0, tail2 = 0;
    if (!c.U8(tail1) || !c.U8(tail2)) return Fail(client, CTEL_ERR_INVALID, frame);

    // The handler takes the two tail bytes in reverse order of the wire.
    const int kept = client.handlers->OnEvent89(client.context, tail2, tail1, text.get(),
                                                call1.get(), call2.get());
    KeepIf(client.blocks, kept, text, call1, call2);
    return Flow::kNext;
}

Flow DecodeCallInfo(ctel_Client &client, Frame frame) noexcept {
    BlockCache &cache = client.blocks;
    OwnedCall call1(NewCallInfo(cache, 0)), call2(NewCallInfo(cache, 0));
    if (!call1 || !call2) return Fail(client, CTEL_ERR_NOMEM, frame);

    Cursor c(frame.Bytes());
    uint8_t byte0 = 0, byte1 = 0, kind = 0;
    uint16_t code = 0;
    ReadHead<DecodeCallInfo>(c, byte0, byte1, code, call1->callId, kind);
    call1->kind = kind;

    // Record 1: short text, two values, long text.
    if (!ReadTextOrNull(cache, c, 1, &call1->shortText) || !c.Has(17) || !c.U16(call1->param1) ||
        !c.U16(call1->param2) || !ReadTextOrNull(cache, c, 2, &call1->longText))
        return Fail(client, CTEL_ERR_INVALID, frame);
    // Record 2: call id, kind, short text, two values, long text, tag.
    if (!c.Has(11) || !c.U8(call2->callId) || !c.U8(kind) ||
        !ReadTextOrNull(cache, c, 1, &call2->shortText))
        return Fail(client, CTEL_ERR_INVALID, frame);
    call2->kind = kind;
    if (!c.Has(8) || !c.U16(call2->param1) || !c.U16(call2->param2) ||
        !ReadTextOrNull(cache, c, 2, &call2->longText))
        return Fail(client, CTEL_ERR_INVALID, frame);
    if (!c.Has(2) || !c.U8(call2->tag)) return Fail(client, CTEL_ERR_INVALID, frame);

    // Both calls are known now: ctel_DisconnectReq acts on these ids,
    // whatever follows.
    client.firstCallId = call1->callId;
    client.secondCallId = call2->callId;

    // The final text is optional: one that does not fit is handed on as null.
    char *raw = nullptr;
    (void)ReadCountedString(cache, c, 1, &raw);
    OwnedStr text(raw);

    const int kept = client.handlers->OnCallInfo(client.context, byte0, byte1, code, call1.get(),
                                                 call2.get(), text.get());
    KeepIf(cache, kept, call1, call2, text);
    return Flow::kNext;
}

}  // namespace libctel
