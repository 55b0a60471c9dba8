// Fuzz target: arbitrary bytes as they would arrive on the daemon's socket.
//
// The input is sliced into frames by their length fields, exactly as the
// transport hands them out, and every frame goes through DispatchFrame, the
// entry point the read pass uses: checks, table, every decoder. Every
// handler slot is set; handlers alternately keep and release what they get,
// and kept data is freed at once with the matching ctel_Free* function.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>

#include "support/slot_args.h"

#include "client/byte_order.h"
#include "client/client.h"
#include "client/dispatch.h"

namespace {

using ctel::Shape;
using libctel::test::kOwned;
using libctel::test::Release;

struct State {
    unsigned calls = 0;
    bool Keep() { return (++calls & 1u) != 0; }
};

State &S(void *context) { return *static_cast<State *>(context); }

// Touches every byte of what a handler is given, so a bad pointer or
// length shows up.
unsigned Touch(const char *s) {
    unsigned h = 0;
    if (s != nullptr)
        for (; *s != '\0'; ++s) h += static_cast<unsigned char>(*s);
    return h;
}
template <class T>
    requires std::is_arithmetic_v<T>
unsigned Touch(T) {
    return 0;
}
unsigned Touch(const uint8_t *) { return 0; }  // an error's frame: as much as was received
unsigned Touch(char **a) {
    unsigned h = 0;
    for (char **p = a; p != nullptr && *p != nullptr; ++p) h += Touch(*p);
    return h;
}
unsigned Touch(const ctel_CallInfo *c) {
    return c == nullptr ? 0 : Touch(c->shortText) + Touch(c->longText);
}
unsigned Touch(const ctel_CallTime *) { return 0; }
unsigned Touch(const ctel_ByteRecord *) { return 0; }
unsigned Touch(const DataStruct *d) {
    unsigned h = 0;
    for (uint32_t i = 0; d != nullptr && i < d->filledLength; ++i) h += d->data[i];
    return h;
}
// A user array: every element slot its header counts.
unsigned Touch(const ctel_UserEntry *u) {
    unsigned h = 0;
    for (uint16_t i = 0; u != nullptr && i < u[-1].id; ++i) h += Touch(u[i].name);
    return h;
}
unsigned Touch(const ctel_MailAccount &a) {
    return Touch(a.text1) + Touch(a.text2) + Touch(a.text3) + Touch(a.text4);
}
unsigned Touch(const ctel_RSSConfig &e) { return Touch(e.text1) + Touch(e.text2); }
unsigned Touch(const ctel_AlarmClock &a) { return Touch(a.text) + Touch(a.name); }
unsigned Touch(const ctel_Diversion &d) { return Touch(d.text1) + Touch(d.text2) + Touch(d.text3); }

// Keeps the touches from being optimised away.
void Sink(unsigned h) {
    static volatile unsigned sink;
    sink = sink + h;
}

template <class T>
void ReleaseIfOwned(T p) {
    if constexpr (kOwned<T>) {
        if (p != nullptr) Release(p);
    }
}

// Handlers made from each slot's shape and C signature: they touch what
// they get and alternately keep (and free at once) and release it.
template <Shape S, class CFn>
struct Slot;
template <class... A>
struct Slot<Shape::args, int (*)(void *, A...)> {
    static int Fn(void *x, A... args) {
        unsigned h = 0;
        ((h += Touch(args)), ...);
        Sink(h);
        if constexpr ((kOwned<A> || ... || false)) {
            if (!S(x).Keep()) return 0;
            (ReleaseIfOwned(args), ...);
            return 1;
        }
        return 0;
    }
};
template <class CFn>
struct Slot<Shape::nozero, CFn> : Slot<Shape::args, CFn> {};
template <class... A>
struct Slot<Shape::closed, int (*)(void *, ctel_Client *, A...)> {
    static int Fn(void *, ctel_Client *, A...) { return 0; }
};
template <class N, class T>
struct Slot<Shape::records, int (*)(void *, N, T **)> {
    static int Fn(void *x, N count, T **records) {
        unsigned h = 0;
        for (N i = 0; i < count; ++i) h += Touch(*records[i]);
        Sink(h);
        if (!S(x).Keep()) return 0;
        for (N i = 0; i < count; ++i) Release(records[i]);
        return 1;
    }
};
template <class N, class T>
struct Slot<Shape::lent, int (*)(void *, N, T **)> {
    static int Fn(void *x, N count, T **records) {
        unsigned h = 0;
        for (N i = 0; i < count; ++i) h += Touch(*records[i]);
        Sink(h);
        return S(x).Keep() ? 1 : 0;  // lent: the library frees it either way
    }
};

ctel_Handlers MakeTable() {
    ctel_Handlers t{};
    ctel::slot::ForEach([&t](auto slot) {
        using Info = decltype(slot);
        if constexpr (Info::shape != Shape::reserved)
            t.*Info::pointer = &Slot<Info::shape, typename Info::CFn>::Fn;
    });
    return t;
}

const ctel_Handlers kTable = MakeTable();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    State state;
    ctel_Client client{};
    // The first byte picks the application id, so notices' filters run both ways.
    if (libctel::InitClient(client, data[0], &state, &kTable) < 0) return 0;
    std::span<const uint8_t> stream(data + 1, size - 1);
    while (stream.size() >= 2) {
        std::size_t length = libctel::LoadU16LE(stream.data());
        if (length < 2) length = 2;  // the transport hands out the length field alone
        if (length > stream.size()) break;
        libctel::DispatchFrame(client, stream.first(length));
        stream = stream.subspan(length);
    }
    libctel::ReleaseClient(client);
    return 0;
}
