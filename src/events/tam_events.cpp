// The answering machine, its menus and texts, voice and user-to-user data,
// and its monitor.
#include <cstring>
#include <memory>

#include "client/primitives.h"
#include "common/alloc.h"
#include "common/owned.h"
#include "decoders.h"
#include "head.h"

namespace libctel {
namespace {

// The title of the main menu (menu id 1), Latin-1 like every text here.
constexpr char kMainMenuTitle[] = "Hauptmen\xFC";
constexpr uint16_t kMainMenuId = 1;
constexpr std::size_t kTextPairField = 20;
constexpr std::size_t kByteRecordFields = 8;

struct DataStructDeleter {
    void operator()(DataStruct *data) const noexcept {
        DataStructFreeEx(&data, kSourceName, __LINE__);
    }
};
using OwnedData = std::unique_ptr<DataStruct, DataStructDeleter>;

// A fresh copy of the main-menu title, or null when no memory is left.
char *MainMenuTitle(BlockCache &cache) noexcept {
    char *title = nullptr;
    const auto *bytes = reinterpret_cast<const uint8_t *>(kMainMenuTitle);
    CopyName20(cache, &title, std::span<const uint8_t>(bytes, sizeof kMainMenuTitle - 1));
    return title;
}

// Types 100 and 101: after the length, that many data bytes, handed over
// in a buffer record (null when empty).
Flow DecodeData(ctel_Client &client, Frame frame, Cursor &c, uint16_t length,
                int (*handler)(void *, DataStruct *)) noexcept {
    std::span<const uint8_t> bytes;
    if (!c.Take(length, bytes)) return Fail(client, CTEL_ERR_NOMEM, frame);
    if (length == 0) {
        handler(client.context, nullptr);
        return Flow::kNext;
    }
    OwnedData data(DataStructAllocEx(length, kSourceName, __LINE__));
    if (data == nullptr) return Fail(client, CTEL_ERR_FORMAT, frame);
    std::memcpy(data->data, bytes.data(), length);
    data->readOffset = 0;
    data->filledLength = length;
    KeepIf(client.blocks, handler(client.context, data.get()), data);
    return Flow::kNext;
}

}  // namespace

Flow DecodeMenu(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t menuId = 0;
    ReadHead<DecodeMenu>(c, menuId);

    // The main menu has a fixed title; the frame's own title is skipped,
    // and it must leave room behind it. Without memory for the copy the
    // frame's title is taken instead.
    OwnedStr title(menuId == kMainMenuId ? MainMenuTitle(client.blocks) : nullptr);
    if (title != nullptr) {
        uint8_t length = 0;
        if (!c.PeekU8(0, length) || !c.Has(std::size_t{length} + 2) || !c.Skip(1 + length))
            return Fail(client, CTEL_ERR_INVALID, frame);
    } else {
        char *raw = nullptr;
        const int32_t r = ReadCountedString(client.blocks, c, 1, &raw);
        title.reset(raw);
        if (r != 0 || title == nullptr) return Fail(client, CTEL_ERR_INVALID, frame);
    }

    char *raw = nullptr;
    const int32_t r = ReadCountedString(client.blocks, c, 1, &raw);  // null when empty or no memory
    OwnedStr text(raw);
    if (r == CTEL_ERR_INVALID) return Fail(client, CTEL_ERR_INVALID, frame);
    uint8_t x = 0, y = 0;
    if (!c.U8(x) || !c.U8(y)) return Fail(client, CTEL_ERR_INVALID, frame);

    KeepIf(client.blocks, client.handlers->OnMenu(client.context, title.get(), text.get(), x, y),
           title, text);
    return Flow::kNext;
}

Flow DecodeTextPair(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t b = 0;
    FixedField<kTextPairField> field1, field2;
    ReadHead<DecodeTextPair>(c, b, field1, field2);

    char *raw1 = nullptr, *raw2 = nullptr;
    const bool copied = CopyName20(client.blocks, &raw1, field1.bytes) == 0 &&
                        CopyName20(client.blocks, &raw2, field2.bytes) == 0;
    OwnedStr text1(raw1), text2(raw2);
    if (!copied) return Fail(client, CTEL_ERR_NOMEM, frame);

    KeepIf(client.blocks, client.handlers->OnTextPair(client.context, b, text1.get(), text2.get()),
           text1, text2);
    return Flow::kNext;
}

Flow DecodeByteRecord(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t b = 0;
    uint8_t f[kByteRecordFields] = {};
    ReadHead<DecodeByteRecord>(c, b, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);

    Owned<ctel_ByteRecord> record(NewZeroed<ctel_ByteRecord>(client.blocks));
    if (record == nullptr) return Fail(client, CTEL_ERR_NOMEM, frame);
    record->byte0 = f[0];
    record->byte1 = f[1];
    record->value1 = f[2];
    record->value2 = f[3];
    record->value3 = f[4];
    record->byte5 = f[5];
    record->byte6 = f[6];
    record->byte7 = f[7];

    KeepIf(client.blocks, client.handlers->OnByteRecord(client.context, b, record.get()), record);
    return Flow::kNext;
}

Flow DecodeDatedText(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t a = 0, cValue = 0;
    uint8_t b = 0;
    ctel_CallTime t{};
    ReadHead<DecodeDatedText>(c, a, b, cValue, t.extra2, t.year, t.month, t.day, t.hour, t.minute,
                              t.span);

    Owned<ctel_CallTime> time(NewZeroed<ctel_CallTime>(client.blocks));
    if (time == nullptr) return Fail(client, CTEL_ERR_NOMEM, frame);
    *time = t;

    // A string that runs past the frame drops the frame silently; one that
    // cannot be copied is handed on as null.
    char *raw = nullptr;
    const int32_t r = ReadCountedString(client.blocks, c, 1, &raw);
    OwnedStr text(raw);
    if (r == CTEL_ERR_INVALID) return Flow::kNext;

    KeepIf(client.blocks,
           client.handlers->OnDatedText(client.context, a, b, cValue, time.get(), text.get()), time,
           text);
    return Flow::kNext;
}

Flow DecodeVoiceData(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t length = 0;
    ReadHead<DecodeVoiceData>(c, length);
    return DecodeData(client, frame, c, length, client.handlers->OnVoiceData);
}

Flow DecodeUserUserData(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t length = 0;
    ReadHead<DecodeUserUserData>(c, length);
    return DecodeData(client, frame, c, length, client.handlers->OnUserUserData);
}

Flow DecodeEvent102(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t value = 0;
    ReadHead<DecodeEvent102>(c, value);
    client.handlers->OnEvent102(client.context, value);
    return Flow::kNext;
}

Flow DecodeText(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t length = 0;
    ReadHead<DecodeText>(c, length);
    // The text is taken from within the frame only: a length that runs
    // past its end is refused like any text that does not fit.
    std::span<const uint8_t> bytes;
    if (!c.Take(length, bytes)) return Fail(client, CTEL_ERR_INVALID, frame);

    OwnedStr text(static_cast<char *>(Malloc(std::size_t{length} + 1)));
    if (text == nullptr) return Fail(client, CTEL_ERR_NOMEM, frame);
    if (length != 0) std::memcpy(text.get(), bytes.data(), length);
    text.get()[length] = '\0';
    client.handlers->OnText(client.context, text.get());  // lent: freed whatever it returns
    return Flow::kNext;
}

Flow DecodeTamMonitor(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint32_t value = 0;
    ReadHead<DecodeTamMonitor>(c, value);
    client.handlers->OnTamMonitor(client.context, value);
    return Flow::kNext;
}

Flow DecodeEvent131(ctel_Client &client, Frame) noexcept {
    client.handlers->OnEvent131(client.context);
    return Flow::kNext;
}

}  // namespace libctel
