/*
 * Turns handler calls into lines of text that tests compare, and settles who frees the data that
 * came with them. The constructor fills the handler table, mostly with functions generated from
 * each slot's shape and signature. Such a handler formats its arguments with the Show overloads,
 * passes the line to Add, and hands what it was given to Keep where the shape allows it. Keep
 * either stores a release for the destructor or notes the block the library has to free, following
 * the same keep value that the handler returns. Take empties the collected lines between checks.
 */
#include "recorder.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "ctel/error_name.h"
#include "slot_args.h"

#include "datastruct.h"

namespace libctel::test {
namespace {

using ctel::Shape;

// Valid only while the context registered with the table is the Recorder itself, since the cast
// checks nothing.
Recorder &R(void *context) { return *static_cast<Recorder *>(context); }

std::string Num(long long v) { return std::to_string(v); }

std::string HexBytes(const uint8_t *p, uint32_t n) {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", p[i]);
        s += b;
    }
    // No bytes read as "", which keeps an empty buffer apart from a missing one, shown as null.
    return s.empty() ? "\"\"" : s;
}

std::string Data(const DataStruct *d) {
    if (d == nullptr) return "null";
    // Shows the unread part only: readOffset 4 and filledLength 10 give the 6 bytes from data + 4.
    // readOffset must not exceed filledLength, as the difference becomes an unsigned count.
    return HexBytes(d->data + d->readOffset, d->filledLength - d->readOffset);
}

// An MSN number's leading byte belongs to it even when it is NUL.
std::string QuoteLeading(const char *s) {
    if (s[0] != '\0') return Quote(s);
    // Quote would stop at the leading NUL, so the rest is quoted from s + 1 and its opening quote
    // dropped: the bytes 00 31 32 00 read "\x0012". A terminated string must therefore follow the
    // leading byte.
    return "\"\\x00" + Quote(s + 1).substr(1);
}

std::string MsnArray(char **a, bool leadingByte = false) {
    if (a == nullptr) return "null";
    std::string s = "[";
    for (char **p = a; *p != nullptr; ++p)
        s += (p == a ? "" : " ") + (leadingByte ? QuoteLeading(*p) : Quote(*p));
    return s + "]";
}

}  // namespace

std::string Quote(const char *s) {
    if (s == nullptr) return "null";
    std::string q = "\"";
    for (const char *p = s; *p != '\0'; ++p) {
        // Without the cast a byte such as 0xc3 would be negative where char is signed, pass the
        // test for control characters and print as ffffffc3.
        const auto c = static_cast<unsigned char>(*p);
        // Escaping quotes and control characters keeps each string on one line and free of inner
        // quotes, which the pattern in NullFallbackPattern relies on to find where a string ends.
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            q += b;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

std::string Describe(const ctel_CallInfo *c) {
    if (c == nullptr) return "null";
    return "{" + Num(c->callId) + " " + Num(c->kind) + " " + Num(c->tag) + " " + Num(c->param1) +
           " " + Num(c->param2) + " " + Quote(c->shortText) + " " + Quote(c->longText) + "}";
}

std::string Describe(const ctel_CallTime *t) {
    if (t == nullptr) return "null";
    return "{" + Num(t->day) + " " + Num(t->month) + " " + Num(t->year) + " " + Num(t->hour) + " " +
           Num(t->minute) + " " + Num(t->span) + " " + Num(t->extra1) + " " + Num(t->extra2) + "}";
}

void Recorder::Add(std::string line) {
    // Stored before the hook runs, so the hook finds the line in lines already; it gets the
    // separate copy, which stays valid even if the hook calls Take.
    lines.push_back(line);
    if (after) after(line);
}

void Recorder::OnKeep(std::function<void()> release) { kept_.push_back(std::move(release)); }

std::string Recorder::Take() {
    std::string s;
    for (const std::string &l : lines) s += (s.empty() ? "" : "\n") + l;
    lines.clear();
    return s;
}

Recorder::~Recorder() {
    // Kept data lives until here, so tests can look at it after the pass. In a MemoryClient the
    // client is released before its recorder, so these blocks are freed after the client is gone.
    for (auto &release : kept_) release();
}

namespace {

// How an argument reads in a line.
template <class T>
    requires std::is_integral_v<T>
std::string Show(T v) {
    return Num(v);
}
// A char * argument arrives here by conversion. The integral constraint on the template above
// keeps T = char * from being the closer match.
std::string Show(const char *s) { return Quote(s); }
[[maybe_unused]] std::string Show(char **msns) { return MsnArray(msns); }
std::string Show(const ctel_CallInfo *call) { return Describe(call); }
std::string Show(const ctel_CallTime *time) { return Describe(time); }
std::string Show(const DataStruct *data) { return Data(data); }
std::string Show(const ctel_ByteRecord *r) {
    if (r == nullptr) return "null";
    return "{" + Num(r->byte0) + " " + Num(r->byte1) + " " + Num(r->value1) + " " + Num(r->value2) +
           " " + Num(r->value3) + " " + Num(r->byte5) + " " + Num(r->byte6) + " " + Num(r->byte7) +
           "}";
}
std::string Values(const uint8_t *values, uint16_t count) {
    // count is in units of two bytes, so 3 values show as 6 bytes, in memory order.
    return values == nullptr ? std::string("null") : HexBytes(values, 2u * count);
}
std::string Show(const ctel_MailAccount &m) {
    return "{" + Num(m.lead) + " " + Num(m.trail1) + " " + Num(m.trail2) + " " + Num(m.number) +
           " " + Num(m.word) + " " + Values(m.values, m.valueCount) + " " + Quote(m.text1) + " " +
           Quote(m.text2) + " " + Quote(m.text3) + " " + Quote(m.text4) + "}";
}
std::string Show(const ctel_RSSConfig &f) {
    return "{" + Num(f.lead) + " " + Num(f.trail1) + " " + Num(f.number) + " " +
           Values(f.values, f.valueCount) + " " + Quote(f.text1) + " " + Quote(f.text2) + "}";
}
std::string Show(const ctel_AlarmClock &a) {
    return "{" + Num(a.index) + " " + Num(a.setting1) + " " + Num(a.setting2) + " " +
           Num(a.setting3) + " " + Num(a.setting4) + " " + Quote(a.text) + " " + Quote(a.name) +
           "}";
}
std::string Show(const ctel_Diversion &d) {
    return "{" + Num(d.lead) + " " + Num(d.word) + " " + Num(d.second) + " " + Num(d.third) + " " +
           Quote(d.text1) + " " + Quote(d.text2) + " " + Quote(d.text3) + "}";
}

// The block the library frees for data a handler leaves to it.
template <class T>
const void *LibraryBlock(T data) {
    return data;
}
// The handler's pointer is one entry past the start of the block, so the address to watch for is
// users - 1.
const void *LibraryBlock(ctel_UserEntry *users) { return users - 1; }  // the header
// Null tells Keep not to track this type when it is left to the library.
const void *LibraryBlock(DataStruct *) { return nullptr; }

// Remembers to free data a handler was given when the recorder keeps it,
// and what the library must free when it does not.
template <class T>
void Keep(Recorder &r, T data) {
    // Decided by type at compile time: for numbers and other types not marked as owned, Keep does
    // nothing.
    if constexpr (kOwned<T>) {
        if (data == nullptr) return;
        if (r.keep != 0) {
            // Captures the pointer by value, because the handler's arguments are gone when the
            // release runs.
            r.OnKeep([data] { Release(data); });
        } else if (const void *block = LibraryBlock(data); block != nullptr && r.trackLeft) {
            // Only the address is noted, for DecodeWithProbe to check after the pass that the
            // block was freed; it turns trackLeft on for that time.
            r.leftToLibrary.push_back(block);
        }
    }
}

// One handler per slot, made from the slot's shape and C signature: the
// line is the slot's name and every argument. Handlers that receive data
// return keep; the library ignores the result of the others.
template <Shape S, std::size_t Index, class CFn>
struct Slot;
// A is deduced from the slot's signature after the context: int (*)(void *, uint16_t, char *)
// gives uint16_t and char *, and a call with 7 and "abc" adds the slot's name followed by 7 "abc".
template <std::size_t Index, class... A>
struct Slot<Shape::args, Index, int (*)(void *, A...)> {
    static int Fn(void *x, A... args) {
        std::string line(ctel::slot::kMembers[Index]);
        ((line += " " + Show(args)), ...);
        R(x).Add(line);
        (Keep(R(x), args), ...);
        return R(x).keep;
    }
};
// Recorded exactly as the args shape is.
template <std::size_t Index, class CFn>
struct Slot<Shape::nozero, Index, CFn> : Slot<Shape::args, Index, CFn> {};
// The client pointer is matched apart from A, so it stays out of the line; nothing is kept and the
// result is 0 whatever keep says.
template <std::size_t Index, class... A>
struct Slot<Shape::closed, Index, int (*)(void *, ctel_Client *, A...)> {
    static int Fn(void *x, ctel_Client *, A... args) {
        std::string line(ctel::slot::kMembers[Index]);
        ((line += " " + Show(args)), ...);
        R(x).Add(line);
        return 0;
    }
};
// A count and an array of records; the records may be kept (records) or
// are lent (lent).
template <Shape S, std::size_t Index, class N, class T>
int Records(void *x, N count, T **records) {
    std::string line = std::string(ctel::slot::kMembers[Index]) + " " + Num(count);
    // A null array shows its count alone, even when that is not zero.
    for (N i = 0; i < count && records != nullptr; ++i) line += " " + Show(*records[i]);
    R(x).Add(line);
    // Each record is kept or tracked by itself. Lent records skip this step, since freeing them
    // here would release memory the handler does not own.
    if constexpr (S == Shape::records)
        for (N i = 0; i < count && records != nullptr; ++i) Keep(R(x), records[i]);
    return R(x).keep;
}
template <std::size_t Index, class N, class T>
struct Slot<Shape::records, Index, int (*)(void *, N, T **)> {
    static int Fn(void *x, N count, T **records) {
        return Records<Shape::records, Index>(x, count, records);
    }
};
template <std::size_t Index, class N, class T>
struct Slot<Shape::lent, Index, int (*)(void *, N, T **)> {
    static int Fn(void *x, N count, T **records) {
        return Records<Shape::lent, Index>(x, count, records);
    }
};

// Slots with a line of their own, set in the constructor.
constexpr bool OwnLine(std::string_view member) {
    // A name listed here needs its own assignment in the constructor, because the generic loop
    // passes it over.
    return member == "OnUserList" || member == "OnPhonePreferences" || member == "OnError";
}

}  // namespace

Recorder::Recorder(int keepResult) : keep(keepResult) {
    ctel_Handlers &t = table_;
    ctel::slot::ForEach([&t](auto slot) {
        using Info = decltype(slot);
        // The reserved slot stays null: the library never calls it.
        if constexpr (Info::shape != Shape::reserved && !OwnLine(Info::member))
            t.*Info::pointer = &Slot<Info::shape, Info::index, typename Info::CFn>::Fn;
    });

    // Three lines of their own: a user array shows its header's slot
    // count, an MSN number its leading byte, an error its code's name.
    t.OnUserList = [](void *x, uint16_t count, ctel_UserEntry *users) {
        std::string l = "OnUserList " + Num(count);
        for (uint16_t i = 0; i < count && users != nullptr; ++i)
            l += " {" + Num(users[i].id) + " " + Quote(users[i].name) + "}";
        // The entry before the first user is the header, whose id field holds the slot count; it
        // is read only when there is an array.
        if (users != nullptr) l += " slots=" + Num(users[-1].id);
        R(x).Add(l);
        Keep(R(x), users);
        return R(x).keep;
    };
    t.OnPhonePreferences = [](void *x, uint8_t n, char **msns, char **texts, uint8_t b0, char *text,
                              uint16_t v22, uint8_t b24, uint8_t b25, uint16_t v26, uint8_t b28) {
        R(x).Add("OnPhonePreferences " + Num(n) + " " + MsnArray(msns, true) + " " +
                 MsnArray(texts) + " " + Num(b0) + " " + Quote(text) + " " + Num(v22) + " " +
                 Num(b24) + " " + Num(b25) + " " + Num(v26) + " " + Num(b28));
        // Each pointer goes to Keep by itself, as in the generic handler; Keep skips a null one.
        Keep(R(x), msns);
        Keep(R(x), texts);
        Keep(R(x), text);
        return R(x).keep;
    };
    t.OnError = [](void *x, int32_t code, const uint8_t *frame) {
        // The frame's bytes are not shown, only whether the frame was missing, and it is never
        // kept.
        R(x).Add("OnError " + cli::ErrorName(code) + (frame == nullptr ? " noframe" : ""));
        return 0;
    };
}

}  // namespace libctel::test
