// Service settings: no-ring times, mail accounts, news-feed configuration,
// the alarm clock and call diversions.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "client/primitives.h"
#include "common/alloc.h"
#include "common/owned.h"
#include "decoders.h"
#include "head.h"

namespace libctel {
namespace {

// An array of record pointers, all null at first. It frees itself and,
// unless the records were handed over, every record in it.
template <class T, void (*FreeRecord)(T *) noexcept>
class RecordArray {
public:
    explicit RecordArray(uint16_t count) noexcept
        : items_(static_cast<T **>(Calloc(count, sizeof(T *)))), count_(count) {}
    ~RecordArray() {
        if (items_ == nullptr) return;
        if (ownsRecords_)
            for (uint16_t i = 0; i < count_; ++i) FreeRecord(items_[i]);
        std::free(items_);
    }
    RecordArray(const RecordArray &) = delete;
    RecordArray &operator=(const RecordArray &) = delete;

    bool Allocated() const noexcept { return items_ != nullptr; }
    T **Get() const noexcept { return items_; }
    // A new zeroed record in slot i (null when no memory is left).
    T *New(BlockCache &cache, uint16_t i) noexcept { return items_[i] = NewZeroed<T>(cache); }
    // The handler keeps the records; the array itself is still freed.
    void HandOverRecords() noexcept { ownsRecords_ = false; }

private:
    T **items_;
    uint16_t count_;
    bool ownsRecords_ = true;
};

// A text field as the string ctel_AllocName reads.
const char *AsText(std::span<const uint8_t> field) noexcept {
    return reinterpret_cast<const char *>(field.data());
}

void FreeDiversion(ctel_Diversion *d) noexcept {
    if (d == nullptr) return;
    std::free(d->text1);
    std::free(d->text2);
    std::free(d->text3);
    std::free(d);
}

// Reads a u8-counted string into *out; any failure, also a failed copy,
// is CTEL_ERR_INVALID.
int32_t ReadEntryText(BlockCache &cache, Cursor &c, char **out) noexcept {
    return ReadCountedString(cache, c, 1, out) == 0 ? 0 : CTEL_ERR_INVALID;
}

// The 16-bit values of an entry: 2 * count bytes copied as they stand, or
// null when there are none. CTEL_ERR_INVALID when they are not all in the
// frame (or not followed by `after` more bytes), CTEL_ERR_NOMEM.
int32_t ReadValues(Cursor &c, uint16_t count, std::size_t after, uint8_t **values,
                   uint16_t *valueCount) noexcept {
    const std::size_t n = std::size_t{count} * 2;
    std::span<const uint8_t> bytes;
    if (!c.Has(n + after) || !c.Take(n, bytes)) return CTEL_ERR_INVALID;
    if (count == 0) return 0;
    *values = static_cast<uint8_t *>(Malloc(n));
    if (*values == nullptr) return CTEL_ERR_NOMEM;
    std::memcpy(*values, bytes.data(), n);
    *valueCount = count;
    return 0;
}

// How to read one entry of a type-114 or type-116 list. kMinSize bytes
// must remain at the start of every entry (else CTEL_ERR_FORMAT).
struct MailAccounts {
    using Record = ctel_MailAccount;
    static constexpr std::size_t kMinSize = 15;
    // After the texts: word, value count, number, two trailing bytes.
    static constexpr std::size_t kFixedFields = 10;
    static constexpr std::size_t kAfterValues = 6;  // number, trail1, trail2
    static void Free(Record *a) noexcept { ctel_FreeMailAccount(a); }
    static constexpr auto kHandler = &ctel_Handlers::OnMailAccounts;
    static constexpr Decoder kDecoder = DecodeMailAccounts;

    static int32_t Read(BlockCache &cache, Cursor &c, Record &a) noexcept {
        if (!c.U8(a.lead)) return CTEL_ERR_FORMAT;
        for (char **text : {&a.text1, &a.text2, &a.text3, &a.text4})
            if (ReadEntryText(cache, c, text) != 0) return CTEL_ERR_INVALID;
        uint16_t count = 0;
        if (!c.Has(kFixedFields) || !c.U16(a.word) || !c.U16(count)) return CTEL_ERR_INVALID;
        // The values stand between the value count and the number: the six
        // bytes behind them are checked together with them.
        if (const int32_t r = ReadValues(c, count, kAfterValues, &a.values, &a.valueCount); r != 0)
            return r;
        if (!c.U32(a.number) || !c.U8(a.trail1) || !c.U8(a.trail2)) return CTEL_ERR_INVALID;
        return 0;
    }
};

struct RSSEntries {
    using Record = ctel_RSSConfig;
    static constexpr std::size_t kMinSize = 10;
    // After the texts: number, trail1, value count.
    static constexpr std::size_t kFixedFields = 7;
    static void Free(Record *e) noexcept { ctel_FreeRSSConfig(e); }
    static constexpr auto kHandler = &ctel_Handlers::OnRSSConfig;
    static constexpr Decoder kDecoder = DecodeRSSConfig;

    static int32_t Read(BlockCache &cache, Cursor &c, Record &e) noexcept {
        if (!c.U8(e.lead)) return CTEL_ERR_FORMAT;
        if (ReadEntryText(cache, c, &e.text1) != 0 || ReadEntryText(cache, c, &e.text2) != 0)
            return CTEL_ERR_INVALID;
        uint16_t count = 0;
        if (!c.Has(kFixedFields) || !c.U32(e.number) || !c.U8(e.trail1) || !c.U16(count))
            return CTEL_ERR_INVALID;
        return ReadValues(c, count, 0, &e.values, &e.valueCount);
    }
};

// Types 114 and 116: a count, then that many entries. The records go to
// the handler when it returns non-zero; the array is only lent.
template <class List>
Flow DecodeEntryList(ctel_Client &client, Frame frame) noexcept {
    using Record = typename List::Record;
    const auto handler = client.handlers->*List::kHandler;
    Cursor c(frame.Bytes());
    uint16_t count = 0;
    ReadHead<List::kDecoder>(c, count);
    if (count == 0) {
        handler(client.context, 0, nullptr);
        return Flow::kNext;
    }
    RecordArray<Record, List::Free> entries(count);
    if (!entries.Allocated()) return Fail(client, CTEL_ERR_NOMEM, frame);
    for (uint16_t i = 0; i < count; ++i) {
        if (!c.Has(List::kMinSize)) return Fail(client, CTEL_ERR_FORMAT, frame);
        // The record is in the array before it is filled, so a failure
        // part-way frees it with the others.
        Record *entry = entries.New(client.blocks, i);
        if (entry == nullptr) return Fail(client, CTEL_ERR_NOMEM, frame);
        if (const int32_t r = List::Read(client.blocks, c, *entry); r != 0)
            return Fail(client, r, frame);
    }
    if (handler(client.context, count, entries.Get()) != 0) entries.HandOverRecords();
    return Flow::kNext;
}

constexpr std::size_t kAlarmCount = 3;
constexpr std::size_t kAlarmTextField = 20;
constexpr std::size_t kAlarmNameField = 51;

constexpr std::size_t kDiversionSize = 68;
constexpr std::size_t kDiversionTextField = 21;

}  // namespace

Flow DecodeNoRingtime(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t a = 0, b = 0, d = 0, e = 0;
    uint8_t cValue = 0, f = 0;
    ReadHead<DecodeNoRingtime>(c, a, b, cValue, d, e, f);
    client.handlers->OnNoRingtime(client.context, a, b, cValue, d, e, f);
    return Flow::kNext;
}

Flow DecodeNoRingtimeWrite(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t value = 0;
    ReadHead<DecodeNoRingtimeWrite>(c, value);
    client.handlers->OnNoRingtimeWrite(client.context, value);
    return Flow::kNext;
}

Flow DecodeMailAccounts(ctel_Client &client, Frame frame) noexcept {
    return DecodeEntryList<MailAccounts>(client, frame);
}

Flow DecodeRSSConfig(ctel_Client &client, Frame frame) noexcept {
    return DecodeEntryList<RSSEntries>(client, frame);
}

Flow DecodeAlarmClock(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    // The records and their array are lent: they live here, and their
    // strings are freed whatever the handler returns.
    ctel_AlarmClock alarms[kAlarmCount] = {};
    OwnedStr strings[kAlarmCount][2];
    ctel_AlarmClock *array[kAlarmCount] = {};
    for (std::size_t i = 0; i < kAlarmCount; ++i) {
        ctel_AlarmClock &a = alarms[i];
        a.index = static_cast<uint8_t>(i);
        FixedField<kAlarmTextField> text;
        FixedField<kAlarmNameField> name;
        ReadHead<DecodeAlarmClock, kAlarmCount>(c, a.setting1, a.setting2, a.setting3, a.setting4,
                                                text, name);
        const bool copied = CopyName20(client.blocks, &a.text, text.bytes) == 0 &&
                            ctel_AllocName(&a.name, AsText(name.bytes)) == 0;
        strings[i][0].reset(a.text);
        strings[i][1].reset(a.name);
        if (!copied) return ReportAndGoOn(client, CTEL_ERR_NOMEM, frame);
        array[i] = &a;
    }
    client.handlers->OnAlarmClock(client.context, static_cast<int>(kAlarmCount), array);
    return Flow::kNext;
}

Flow DecodeDiversionList(ctel_Client &client, Frame frame) noexcept {
    Cursor c(frame.Bytes());
    uint16_t count = 0;
    ReadHead<DecodeDiversionList>(c, count);
    if (count == 0) {
        client.handlers->OnDiversionList(client.context, 0, nullptr);
        return Flow::kNext;
    }
    // Everything is lent: the array and its records are freed whatever the
    // handler returns.
    RecordArray<ctel_Diversion, FreeDiversion> diversions(count);
    if (!diversions.Allocated()) return Flow::kEndPass;  // no report for the array
    for (uint16_t i = 0; i < count; ++i) {
        std::span<const uint8_t> entry;
        if (!c.Take(kDiversionSize, entry)) return Fail(client, CTEL_ERR_NOMEM, frame);
        ctel_Diversion *d = diversions.New(client.blocks, i);
        if (d == nullptr) return Fail(client, CTEL_ERR_NOMEM, frame);
        Cursor e(entry, 0);
        std::span<const uint8_t> text1, text2, text3;
        if (!e.U8(d->lead) || !e.U16(d->word) || !e.U8(d->second) ||
            !e.Take(kDiversionTextField, text1) || !e.Take(kDiversionTextField, text2) ||
            !e.U8(d->third) || !e.Take(kDiversionTextField, text3))
            return Fail(client, CTEL_ERR_NOMEM, frame);
        if (CopyName20(client.blocks, &d->text1, text1) != 0 ||
            CopyName20(client.blocks, &d->text2, text2) != 0 ||
            CopyName20(client.blocks, &d->text3, text3) != 0)
            return ReportAndGoOn(client, CTEL_ERR_NOMEM, frame);
    }
    client.handlers->OnDiversionList(client.context, count, diversions.Get());
    return Flow::kNext;
}

}  // namespace libctel
