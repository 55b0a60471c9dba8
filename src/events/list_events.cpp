// The daemon's three call lists: list information, entries and entry
// removals, one type of each per list.
#include <array>
#include <initializer_list>

#include "client/primitives.h"
#include "common/alloc.h"
#include "common/owned.h"
#include "decoders.h"
#include "head.h"
#include "requests/list_codes.h"

namespace libctel {
namespace {

// The list-entry type whose entries may carry an entry value.
constexpr uint8_t kEntryTypeWithValue = ListCodes[2][kListEntry];

constexpr uint8_t kNoList = 0xff;

// The list of each type that carries a list index: info, entries and
// removals as answers; info also as a notice.
using ListByType = std::array<uint8_t, 256>;
constexpr ListByType ListsOf(std::initializer_list<ListOp> ops) {
    ListByType t{};
    t.fill(kNoList);
    for (std::size_t list = 0; list < kDaemonLists; ++list)
        for (ListOp op : ops) t[ListCodes[list][op]] = static_cast<uint8_t>(list);
    return t;
}
constexpr ListByType kAnswerList = ListsOf({kListInfo, kListEntry, kListRemove});
constexpr ListByType kNoticeList = ListsOf({kListInfo});

}  // namespace

int ListIndexOf(uint8_t cls, uint8_t type) noexcept {
    if (cls == kClassAnswer) return kAnswerList[type];
    if (cls == kClassNotice) return kNoticeList[type];
    return kNoList;
}

Flow DecodeListInfo(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t entryCount = 0;
    ReadHead<DecodeListInfo>(c, entryCount);
    // The information byte lies beyond the minimum length: a frame that
    // ends before it gives 0, as the local lists do.
    uint8_t info = 0;
    if (!c.U8(info)) info = 0;
    client.handlers->OnListInfo(client.context, frame.IsNotice() ? -1 : 0,
                                ListIndexOf(frame.Class(), frame.Type()), entryCount, info);
    return Flow::kNext;
}

Flow DecodeListRemove(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t entryIndex = 0;
    ReadHead<DecodeListRemove>(c, entryIndex);
    client.handlers->OnListRemove(client.context, ListIndexOf(frame.Class(), frame.Type()),
                                  entryIndex);
    return Flow::kNext;
}

Flow DecodeListEntry(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t entryIndex = 0;
    ReadHead<DecodeListEntry>(c, entryIndex);

    Owned<ctel_CallTime> time(NewZeroed<ctel_CallTime>(client.blocks));
    if (time == nullptr) return Fail(client, CTEL_ERR_NOMEM, frame);

    // A text that does not fit ends the pass; one that cannot be copied
    // is handed on as null.
    constexpr int kPrefixWidth[3] = {1, 2, 1};
    OwnedStr texts[3];
    for (int i = 0; i < 3; ++i) {
        char *text = nullptr;
        const int32_t r = ReadCountedString(client.blocks, c, kPrefixWidth[i], &text);
        texts[i].reset(text);
        if (r == CTEL_ERR_INVALID) return Fail(client, CTEL_ERR_INVALID, frame);
    }

    // The nine-byte time block, in wire order; extra2 stays 0.
    ctel_CallTime &t = *time;
    if (!c.U8(t.day) || !c.U8(t.month) || !c.U16(t.year) || !c.U8(t.hour) || !c.U8(t.minute) ||
        !c.U16(t.span) || !c.U8(t.extra1))
        return Fail(client, CTEL_ERR_INVALID, frame);

    // The optional tail: the entry byte, then (type 65 only) the entry
    // value; a field the frame does not carry is 0. Bytes after them are
    // ignored.
    uint8_t entryByte = 0;
    uint32_t entryValue = 0;
    if (c.U8(entryByte) && frame.Type() == kEntryTypeWithValue)
        static_cast<void>(c.U32(entryValue));

    const int kept = client.handlers->OnListEntry(
        client.context, ListIndexOf(frame.Class(), frame.Type()), entryIndex, texts[0].get(),
        texts[1].get(), texts[2].get(), time.get(), entryByte, entryValue);
    KeepIf(client.blocks, kept, texts[0], texts[1], texts[2], time);
    return Flow::kNext;
}

}  // namespace libctel
