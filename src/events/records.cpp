// Record helpers: freeing the records handed to handlers, the MSN array,
// and comparing call times.
#include <cstdlib>
#include <cstring>

#include "client/primitives.h"
#include "common/alloc.h"
#include "common/arguments.h"
#include "ctel.h"

// Releases records and arrays handed out by the event decoders: owned strings and value blocks go
// first, the block that points to them last. The same functions clean up part-filled records after
// a failed decode, so null arguments return at once. ctel_AllocMSArray builds the null-terminated
// arrays that ctel_FreeMSNArray walks, and ctel_CallTimeCmp only reads its arguments.
extern "C" CTEL_EXPORT void ctel_FreeCallInfo(ctel_CallInfo *call) noexcept {
    if (call == nullptr) return;
    libctel::FreeIfSet(call->shortText);
    libctel::FreeIfSet(call->longText);
    libctel::Free(call);
}

extern "C" CTEL_EXPORT void ctel_FreeUserArray(ctel_UserEntry *users) noexcept {
    if (users == nullptr) return;
    ctel_UserEntry *header = users - 1;  // holds the number of element slots
    // Slots allocated, not entries delivered: if DecodeUserList allocates 5 and keeps 3, all 5 are
    // visited, and the last two names are still null from Calloc.
    const uint16_t slots = header->id;
    for (uint16_t i = 0; i < slots; ++i) libctel::FreeIfSet(users[i].name);
    libctel::Free(header);
}

extern "C" CTEL_EXPORT void ctel_FreeMSNArray(char **array) noexcept {
    if (array == nullptr) return;
    for (char **p = array; *p != nullptr; ++p) libctel::Free(*p);
    libctel::Free(array);
}

// Copies count fixed-width fields, each followed by gap bytes, into separate strings. The caller
// must supply a src that covers them all, as no source length is passed.
extern "C" CTEL_EXPORT int32_t ctel_AllocMSArray(char ***out, int32_t count, const uint8_t *src,
                                                 uint32_t width, uint8_t gap,
                                                 int32_t firstByteFixed) noexcept {
    if (const int32_t r = libctel::CheckGiven(out)) return r;
    *out = nullptr;
    // An empty list succeeds with *out null, even when src is null.
    if (count <= 0) return 0;
    if (const int32_t r = libctel::CheckGiven(src)) return r;
    // The extra zeroed slot is the terminator ctel_FreeMSNArray stops at.
    auto **array =
        static_cast<char **>(libctel::Calloc(static_cast<std::size_t>(count) + 1, sizeof(char *)));
    if (array == nullptr) return CTEL_ERR_NOMEM;
    // With width 21 and gap 17 the stride is 38, so field 1 starts at byte 38.
    const std::size_t stride = std::size_t{width} + gap;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *field = src + static_cast<std::size_t>(i) * stride;
        // Starting at 1 keeps a leading byte even when it is zero; the search for the end begins
        // behind it.
        std::size_t n = firstByteFixed != 0 ? 1 : 0;
        while (n < width && field[n] != 0) ++n;
        auto *s = static_cast<char *>(libctel::Malloc(n + 1));
        if (s == nullptr) {
            ctel_FreeMSNArray(array);  // slot i is still null: frees what was made
            return CTEL_ERR_NOMEM;
        }
        std::memcpy(s, field, n);
        s[n] = '\0';
        array[i] = s;
    }
    *out = array;
    return 0;
}

extern "C" CTEL_EXPORT int32_t ctel_CallTimeCmp(const ctel_CallTime *a, const ctel_CallTime *b,
                                                uint32_t flags) noexcept {
    if (const int32_t r = libctel::CheckGiven(a, b)) return r;
    const struct {
        uint32_t bit;
        int32_t (*get)(const ctel_CallTime &);
    } order[] = {
        {CTEL_TIME_YEAR, [](const ctel_CallTime &t) -> int32_t { return t.year; }},
        {CTEL_TIME_MONTH, [](const ctel_CallTime &t) -> int32_t { return t.month; }},
        {CTEL_TIME_DAY, [](const ctel_CallTime &t) -> int32_t { return t.day; }},
        {CTEL_TIME_HOUR, [](const ctel_CallTime &t) -> int32_t { return t.hour; }},
        {CTEL_TIME_MINUTE, [](const ctel_CallTime &t) -> int32_t { return t.minute; }},
        {CTEL_TIME_SPAN, [](const ctel_CallTime &t) -> int32_t { return t.span; }},
        {CTEL_TIME_EXTRA1, [](const ctel_CallTime &t) -> int32_t { return t.extra1; }},
        {CTEL_TIME_EXTRA2, [](const ctel_CallTime &t) -> int32_t { return t.extra2; }},
    };
    // Table order sets the priority: the first selected field that differs decides. December 2023
    // against January 2024 gives -1 with year and month selected, but 11 with month alone.
    for (const auto &field : order) {
        if ((flags & field.bit) == 0) continue;
        const int32_t d = field.get(*a) - field.get(*b);
        if (d != 0) return d;
    }
    return 0;
}

// Also run by RecordArray on accounts whose reading stopped part-way; NewZeroed left their unread
// pointers null.
extern "C" CTEL_EXPORT void ctel_FreeMailAccount(ctel_MailAccount *account) noexcept {
    if (account == nullptr) return;
    libctel::FreeIfSet(account->values);
    libctel::FreeIfSet(account->text1);
    libctel::FreeIfSet(account->text2);
    libctel::FreeIfSet(account->text3);
    libctel::FreeIfSet(account->text4);
    libctel::Free(account);
}

// The entry owns its value block and both texts, so a handler that keeps the entry must release it
// here, once.
extern "C" CTEL_EXPORT void ctel_FreeRSSConfig(ctel_RSSConfig *entry) noexcept {
    if (entry == nullptr) return;
    libctel::FreeIfSet(entry->values);
    libctel::FreeIfSet(entry->text1);
    libctel::FreeIfSet(entry->text2);
    libctel::Free(entry);
}
