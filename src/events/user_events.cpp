// Registration, profile, phone preferences and the telephony users.
#include "decoders.h"
#include "event_util.h"
#include "head.h"
#include "protocol/messages.h"

namespace libctel {
namespace {

using OwnedMsnArray = OwnedBy<char *, ctel_FreeMSNArray>;
using OwnedUserArray = OwnedBy<ctel_UserEntry, ctel_FreeUserArray>;

// Phone-preference entries: a 21-byte number field (a leading byte and up
// to 20 characters) and a 17-byte text field.
constexpr uint32_t kNumberWidth = 21;
constexpr uint32_t kTextWidth = 17;
constexpr uint32_t kEntrySize = kNumberWidth + kTextWidth;
constexpr std::size_t kTrailerTextWidth = 21;

}  // namespace

Flow DecodeRegister(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t userId = 0, code = 0;
    ReadHead<DecodeRegister>(c, userId, code);
    client.handlers->OnRegister(client.context, userId, code);
    return Flow::kNext;
}

Flow DecodeGetProfile(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t profile0 = 0, profile1 = 0;
    uint16_t code = 0;
    ReadHead<DecodeGetProfile>(c, profile0, profile1, code);
    client.handlers->OnGetProfile(client.context, profile0, profile1, code);
    return Flow::kNext;
}

Flow DecodePhonePreferences(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint8_t n = 0;
    ReadHead<DecodePhonePreferences>(c, n);

    // n entries and the 29-byte trailer: 38 * n + 34 bytes in all.
    std::span<const uint8_t> entries, trailerText;
    uint8_t byte0 = 0, byte24 = 0, byte25 = 0, byte28 = 0;
    uint16_t value22 = 0, value26 = 0;
    if (!c.Take(std::size_t{kEntrySize} * n, entries) || !c.U8(byte0) ||
        !c.Take(kTrailerTextWidth, trailerText) || !c.U16(value22) || !c.U8(byte24) ||
        !c.U8(byte25) || !c.U16(value26) || !c.U8(byte28))
        return Fail(client, CTEL_ERR_INVALID, frame);

    // With n = 0 no field is read and both arrays stay null.
    const uint8_t *textFields = n == 0 ? entries.data() : entries.data() + kNumberWidth;
    char **rawMsns = nullptr, **rawTexts = nullptr;
    char *rawText = nullptr;
    const bool built =
        ctel_AllocMSArray(&rawMsns, n, entries.data(), kNumberWidth, kTextWidth, 1) == 0 &&
        ctel_AllocMSArray(&rawTexts, n, textFields, kTextWidth, kNumberWidth, 0) == 0 &&
        CopyName20(client.blocks, &rawText, trailerText) == 0;
    OwnedMsnArray msns(rawMsns);
    OwnedMsnArray msnTexts(rawTexts);
    OwnedStr text(rawText);
    if (!built) return Fail(client, CTEL_ERR_NOMEM, frame);

    const int kept =
        client.handlers->OnPhonePreferences(client.context, n, msns.get(), msnTexts.get(), byte0,
                                            text.get(), value22, byte24, byte25, value26, byte28);
    KeepIf(client.blocks, kept, msns, msnTexts, text);
    return Flow::kNext;
}

Flow DecodeUserCreateRename(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t userId = 0, code = 0;
    ReadHead<DecodeUserCreateRename>(c, userId, code);
    // A notice is addressed to one application and names no user.
    if (frame.IsNotice() && userId != 0) return Flow::kNext;

    char *raw = nullptr;
    if (!ReadTextOrNull(client.blocks, c, 1, &raw)) return Fail(client, CTEL_ERR_INVALID, frame);
    OwnedStr name(raw);
    if (frame.IsNotice()) {
        // The application byte follows the name; a notice that ends right
        // after the name names no application and is dropped like one for
        // another application.
        uint8_t app = 0;
        if (!c.U8(app) || !IsOwnApp(client, app)) return Flow::kNext;
    }

    const int id = frame.IsNotice() ? -1 : userId;
    const auto handler = frame.Type() == msg::kEvent<"UserCreate"> ? client.handlers->OnUserCreate
                                                                   : client.handlers->OnUserRename;
    KeepIf(client.blocks, handler(client.context, id, code, name.get()), name);
    return Flow::kNext;
}

Flow DecodeUserList(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t n = 0;
    ReadHead<DecodeUserList>(c, n);
    if (n == 0) {
        client.handlers->OnUserList(client.context, 0, nullptr);
        return Flow::kNext;
    }
    // An entry takes at least 4 bytes: a list that cannot fit in the frame
    // is refused before its array is allocated.
    if (!c.Has(std::size_t{4} * n)) return Fail(client, CTEL_ERR_INVALID, frame);

    auto *block = static_cast<ctel_UserEntry *>(Calloc(std::size_t{n} + 1, sizeof(ctel_UserEntry)));
    if (block == nullptr) return ReportAndGoOn(client, CTEL_ERR_NOMEM, frame);
    block[0].id = n;  // the header: the number of element slots
    OwnedUserArray users(block + 1);

    uint16_t taken = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint16_t id = 0;
        uint8_t length = 0, app = 0;
        std::span<const uint8_t> name;
        if (!c.U16(id) || !c.U8(length) || !c.Take(length, name) || !c.U8(app))
            return Fail(client, CTEL_ERR_INVALID, frame);
        // Users of other applications are passed over; id 0 is everyone's.
        if (id != 0 && !IsOwnApp(client, app)) continue;
        ctel_UserEntry &entry = users.get()[taken++];
        entry.id = id;
        if (!CopyText(name, &entry.name)) return ReportAndGoOn(client, CTEL_ERR_NOMEM, frame);
    }

    KeepIf(client.blocks, client.handlers->OnUserList(client.context, taken, users.get()), users);
    return Flow::kNext;
}

Flow DecodeUserRemove(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t userId = 0, code = 0;
    uint8_t app = 0;
    ReadHead<DecodeUserRemove>(c, userId, code, app);
    int id = userId;
    if (frame.IsNotice()) {
        if (userId != 0 || !IsOwnApp(client, app)) return Flow::kNext;
        id = -1;
    }
    client.handlers->OnUserRemove(client.context, id, code);
    return Flow::kNext;
}

Flow DecodeUserGetName(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t userId = 0, code = 0;
    ReadHead<DecodeUserGetName>(c, userId, code);
    char *raw = nullptr;
    if (!ReadTextOrNull(client.blocks, c, 1, &raw)) return Fail(client, CTEL_ERR_INVALID, frame);
    OwnedStr name(raw);
    KeepIf(client.blocks, client.handlers->OnUserGetName(client.context, userId, code, name.get()),
           name);
    return Flow::kNext;
}

}  // namespace libctel
