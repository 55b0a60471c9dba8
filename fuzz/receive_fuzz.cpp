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

#include "client/byte_order.h"
#include "client/client.h"
#include "client/dispatch.h"

namespace {

struct State {
    unsigned calls = 0;
    bool Keep() { return (++calls & 1u) != 0; }
};

State &S(void *context) { return *static_cast<State *>(context); }

int KeepStr(void *x, char *s) {
    if (!S(x).Keep()) return 0;
    std::free(s);
    return 1;
}

int KeepCall(void *x, char *text, ctel_CallInfo *a, ctel_CallInfo *b) {
    if (!S(x).Keep()) return 0;
    std::free(text);
    ctel_FreeCallInfo(a);
    ctel_FreeCallInfo(b);
    return 1;
}

int KeepData(void *x, DataStruct *d) {
    if (!S(x).Keep()) return 0;
    DataStructFreeEx(&d, "fuzz", 0);
    return 1;
}

// Touches every byte of a string so a bad pointer or length shows up.
unsigned Touch(const char *s) {
    unsigned h = 0;
    if (s != nullptr)
        for (; *s != '\0'; ++s) h += static_cast<unsigned char>(*s);
    return h;
}

ctel_Handlers MakeTable() {
    ctel_Handlers t{};
    t.OnClosed = [](void *, ctel_Client *, int32_t, int32_t) { return 0; };
    t.OnUserCreate = [](void *x, int, uint16_t, char *n) { Touch(n); return KeepStr(x, n); };
    t.OnUserList = [](void *x, uint16_t count, ctel_UserEntry *u) {
        for (uint16_t i = 0; i < count; ++i) Touch(u[i].name);
        if (!S(x).Keep()) return 0;
        ctel_FreeUserArray(u);
        return 1;
    };
    t.OnUserRemove = [](void *, int, uint16_t) { return 0; };
    t.OnUserRename = [](void *x, int, uint16_t, char *n) { Touch(n); return KeepStr(x, n); };
    t.OnUserGetName = [](void *x, uint16_t, uint16_t, char *n) { Touch(n); return KeepStr(x, n); };
    t.OnRegister = [](void *, uint16_t, uint16_t) { return 0; };
    t.OnGetProfile = [](void *, uint8_t, uint8_t, uint16_t) { return 0; };
    t.OnPhonePreferences = [](void *x, uint8_t, char **m, char **mt, uint8_t, char *s, uint16_t,
                              uint8_t, uint8_t, uint16_t, uint8_t) {
        for (char **p = m; p != nullptr && *p != nullptr; ++p) Touch(*p);
        for (char **p = mt; p != nullptr && *p != nullptr; ++p) Touch(*p);
        Touch(s);
        if (!S(x).Keep()) return 0;
        ctel_FreeMSNArray(m);
        ctel_FreeMSNArray(mt);
        std::free(s);
        return 1;
    };
    t.OnDial = [](void *, uint8_t, uint8_t, uint16_t, uint8_t) { return 0; };
    t.OnConnectInd = [](void *x, char *s, ctel_CallInfo *a, ctel_CallInfo *b, uint8_t, uint16_t,
                        uint8_t) { return KeepCall(x, s, a, b); };
    t.OnEvent19 = [](void *, uint16_t, uint8_t) { return 0; };
    t.OnCallInfo = [](void *x, uint8_t, uint8_t, uint16_t, ctel_CallInfo *a, ctel_CallInfo *b,
                      char *s) { return KeepCall(x, s, a, b); };
    t.OnCallProgress = [](void *, uint8_t) { return 0; };
    t.OnListInfo = [](void *, int, int, uint16_t, uint8_t) { return 0; };
    t.OnListRemove = [](void *, int, uint16_t) { return 0; };
    t.OnListEntry = [](void *x, int, uint16_t, char *a, char *b, char *c, ctel_CallTime *tm,
                       uint8_t, uint32_t) {
        Touch(a);
        Touch(b);
        Touch(c);
        if (!S(x).Keep()) return 0;
        std::free(a);
        std::free(b);
        std::free(c);
        std::free(tm);
        return 1;
    };
    t.OnListWrite = [](void *, int, int, uint16_t) { return 0; };
    t.OnEvent51 = [](void *, uint8_t) { return 0; };
    t.OnMenu = [](void *x, char *a, char *b, uint8_t, uint8_t) {
        Touch(a);
        Touch(b);
        if (!S(x).Keep()) return 0;
        std::free(a);
        std::free(b);
        return 1;
    };
    t.OnNoRingtime = [](void *, uint16_t, uint16_t, uint8_t, uint16_t, uint16_t, uint8_t) { return 0; };
    t.OnNoRingtimeWrite = [](void *, uint16_t) { return 0; };
    t.OnTextPair = [](void *x, uint8_t, char *a, char *b) {
        Touch(a);
        Touch(b);
        if (!S(x).Keep()) return 0;
        std::free(a);
        std::free(b);
        return 1;
    };
    t.OnByteRecord = [](void *x, uint8_t, ctel_ByteRecord *r) {
        if (!S(x).Keep()) return 0;
        std::free(r);
        return 1;
    };
    t.OnDatedText = [](void *x, uint16_t, uint8_t, uint16_t, ctel_CallTime *tm, char *s) {
        Touch(s);
        if (!S(x).Keep()) return 0;
        std::free(tm);
        std::free(s);
        return 1;
    };
    t.OnVoiceData = [](void *x, DataStruct *d) { return d == nullptr ? 0 : KeepData(x, d); };
    t.OnUserUserData = [](void *x, DataStruct *d) { return d == nullptr ? 0 : KeepData(x, d); };
    t.OnEvent102 = [](void *, uint8_t) { return 0; };
    t.OnMailAccounts = [](void *x, uint16_t count, ctel_MailAccount **a) {
        for (uint16_t i = 0; i < count; ++i) Touch(a[i]->text4);
        if (!S(x).Keep()) return 0;
        for (uint16_t i = 0; i < count; ++i) ctel_FreeMailAccount(a[i]);
        return 1;
    };
    t.OnRSSConfig = [](void *x, uint16_t count, ctel_RSSConfig **a) {
        for (uint16_t i = 0; i < count; ++i) Touch(a[i]->text2);
        if (!S(x).Keep()) return 0;
        for (uint16_t i = 0; i < count; ++i) ctel_FreeRSSConfig(a[i]);
        return 1;
    };
    t.OnAlarmClock = [](void *x, int count, ctel_AlarmClock **a) {
        for (int i = 0; i < count; ++i) Touch(a[i]->name);
        return S(x).Keep() ? 1 : 0;  // lent: the library frees it either way
    };
    t.OnSnoop = [](void *, uint16_t) { return 0; };
    t.OnTamMonitor = [](void *, uint32_t) { return 0; };
    t.OnDiversionList = [](void *x, uint16_t count, ctel_Diversion **a) {
        for (uint16_t i = 0; i < count; ++i) Touch(a[i]->text3);
        return S(x).Keep() ? 1 : 0;  // lent
    };
    t.OnText = [](void *x, const char *s) {
        Touch(s);
        return S(x).Keep() ? 1 : 0;  // lent
    };
    t.OnEvent89 = [](void *x, uint8_t, uint8_t, char *s, ctel_CallInfo *a, ctel_CallInfo *b) {
        return KeepCall(x, s, a, b);
    };
    t.OnError = [](void *, int32_t, const uint8_t *) { return 0; };
    t.OnEvent131 = [](void *) { return 0; };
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
