#include "recorder.h"

#include <cstdio>
#include <cstdlib>

#include "datastruct.h"

namespace libctel::test {
namespace {

Recorder &R(void *context) { return *static_cast<Recorder *>(context); }

std::string Num(long long v) { return std::to_string(v); }

std::string HexBytes(const uint8_t *p, uint32_t n) {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", p[i]);
        s += b;
    }
    return s.empty() ? "\"\"" : s;
}

std::string Data(const DataStruct *d) {
    if (d == nullptr) return "null";
    return HexBytes(d->data + d->readOffset, d->filledLength - d->readOffset);
}

// An MSN number's leading byte belongs to it even when it is NUL.
std::string QuoteLeading(const char *s) {
    if (s[0] != '\0') return Quote(s);
    return "\"\\x00" + Quote(s + 1).substr(1);
}

std::string MsnArray(char **a, bool leadingByte = false) {
    if (a == nullptr) return "null";
    std::string s = "[";
    for (char **p = a; *p != nullptr; ++p)
        s += (p == a ? "" : " ") + (leadingByte ? QuoteLeading(*p) : Quote(*p));
    return s + "]";
}

// Releases data handed over to a handler, if the recorder keeps it.
template <class T, class F>
int Keep(Recorder &r, T *data, F release) {
    if (r.keep != 0 && data != nullptr) r.OnKeep([data, release] { release(data); });
    return r.keep;
}

void FreeStr(char *s) { std::free(s); }

}  // namespace

std::string Quote(const char *s) {
    if (s == nullptr) return "null";
    std::string q = "\"";
    for (const char *p = s; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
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
    return "{" + Num(t->day) + " " + Num(t->month) + " " + Num(t->year) + " " + Num(t->hour) +
           " " + Num(t->minute) + " " + Num(t->span) + " " + Num(t->extra1) + " " +
           Num(t->extra2) + "}";
}

void Recorder::Add(std::string line) {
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
    for (auto &release : kept_) release();
}

Recorder::Recorder(int keepResult) : keep(keepResult) {
    ctel_Handlers &t = table_;
    t.OnClosed = [](void *x, ctel_Client *, int32_t a, int32_t b) {
        R(x).Add("OnClosed " + Num(a) + " " + Num(b));
        return 0;
    };
    t.OnUserCreate = [](void *x, int id, uint16_t code, char *name) {
        R(x).Add("OnUserCreate " + Num(id) + " " + Num(code) + " " + Quote(name));
        return Keep(R(x), name, FreeStr);
    };
    t.OnUserList = [](void *x, uint16_t count, ctel_UserEntry *users) {
        std::string l = "OnUserList " + Num(count);
        for (uint16_t i = 0; i < count && users != nullptr; ++i)
            l += " {" + Num(users[i].id) + " " + Quote(users[i].name) + "}";
        if (users != nullptr) l += " slots=" + Num(users[-1].id);
        R(x).Add(l);
        return Keep(R(x), users, ctel_FreeUserArray);
    };
    t.OnUserRemove = [](void *x, int id, uint16_t code) {
        R(x).Add("OnUserRemove " + Num(id) + " " + Num(code));
        return 0;
    };
    t.OnUserRename = [](void *x, int id, uint16_t code, char *name) {
        R(x).Add("OnUserRename " + Num(id) + " " + Num(code) + " " + Quote(name));
        return Keep(R(x), name, FreeStr);
    };
    t.OnUserGetName = [](void *x, uint16_t id, uint16_t code, char *name) {
        R(x).Add("OnUserGetName " + Num(id) + " " + Num(code) + " " + Quote(name));
        return Keep(R(x), name, FreeStr);
    };
    t.OnRegister = [](void *x, uint16_t id, uint16_t code) {
        R(x).Add("OnRegister " + Num(id) + " " + Num(code));
        return 0;
    };
    t.OnGetProfile = [](void *x, uint8_t a, uint8_t b, uint16_t code) {
        R(x).Add("OnGetProfile " + Num(a) + " " + Num(b) + " " + Num(code));
        return 0;
    };
    t.OnPhonePreferences = [](void *x, uint8_t n, char **msns, char **texts, uint8_t b0,
                              char *text, uint16_t v22, uint8_t b24, uint8_t b25, uint16_t v26,
                              uint8_t b28) {
        R(x).Add("OnPhonePreferences " + Num(n) + " " + MsnArray(msns, true) + " " + MsnArray(texts) +
                 " " + Num(b0) + " " + Quote(text) + " " + Num(v22) + " " + Num(b24) + " " +
                 Num(b25) + " " + Num(v26) + " " + Num(b28));
        Keep(R(x), msns, ctel_FreeMSNArray);
        Keep(R(x), texts, ctel_FreeMSNArray);
        return Keep(R(x), text, FreeStr);
    };
    t.OnDial = [](void *x, uint8_t a, uint8_t b, uint16_t code, uint8_t c) {
        R(x).Add("OnDial " + Num(a) + " " + Num(b) + " " + Num(code) + " " + Num(c));
        return 0;
    };
    t.OnConnectInd = [](void *x, char *text, ctel_CallInfo *c1, ctel_CallInfo *c2, uint8_t t1,
                        uint16_t t2, uint8_t t3) {
        R(x).Add("OnConnectInd " + Quote(text) + " " + Describe(c1) + " " + Describe(c2) + " " +
                 Num(t1) + " " + Num(t2) + " " + Num(t3));
        Keep(R(x), c1, ctel_FreeCallInfo);
        Keep(R(x), c2, ctel_FreeCallInfo);
        return Keep(R(x), text, FreeStr);
    };
    t.OnEvent19 = [](void *x, uint16_t v, uint8_t b) {
        R(x).Add("OnEvent19 " + Num(v) + " " + Num(b));
        return 0;
    };
    t.OnCallInfo = [](void *x, uint8_t a, uint8_t b, uint16_t code, ctel_CallInfo *c1,
                      ctel_CallInfo *c2, char *text) {
        R(x).Add("OnCallInfo " + Num(a) + " " + Num(b) + " " + Num(code) + " " + Describe(c1) +
                 " " + Describe(c2) + " " + Quote(text));
        Keep(R(x), c1, ctel_FreeCallInfo);
        Keep(R(x), c2, ctel_FreeCallInfo);
        return Keep(R(x), text, FreeStr);
    };
    t.OnCallProgress = [](void *x, uint8_t p) {
        R(x).Add("OnCallProgress " + Num(p));
        return 0;
    };
    t.OnListInfo = [](void *x, int notice, int list, uint16_t count, uint8_t info) {
        R(x).Add("OnListInfo " + Num(notice) + " " + Num(list) + " " + Num(count) + " " + Num(info));
        return 0;
    };
    t.OnListRemove = [](void *x, int list, uint16_t entry) {
        R(x).Add("OnListRemove " + Num(list) + " " + Num(entry));
        return 0;
    };
    t.OnListEntry = [](void *x, int list, uint16_t entry, char *t1, char *t2, char *t3,
                       ctel_CallTime *time, uint8_t b, uint32_t v) {
        R(x).Add("OnListEntry " + Num(list) + " " + Num(entry) + " " + Quote(t1) + " " +
                 Quote(t2) + " " + Quote(t3) + " " + Describe(time) + " " + Num(b) + " " +
                 Num(static_cast<long long>(v)));
        Keep(R(x), t1, FreeStr);
        Keep(R(x), t2, FreeStr);
        Keep(R(x), t3, FreeStr);
        return Keep(R(x), time, [](ctel_CallTime *p) { std::free(p); });
    };
    t.Reserved17 = nullptr;  // never called by the library
    t.OnListWrite = [](void *x, int zero, int list, uint16_t id) {
        R(x).Add("OnListWrite " + Num(zero) + " " + Num(list) + " " + Num(id));
        return 0;
    };
    t.OnEvent51 = [](void *x, uint8_t b) {
        R(x).Add("OnEvent51 " + Num(b));
        return 0;
    };
    t.OnMenu = [](void *x, char *title, char *text, uint8_t a, uint8_t b) {
        R(x).Add("OnMenu " + Quote(title) + " " + Quote(text) + " " + Num(a) + " " + Num(b));
        Keep(R(x), title, FreeStr);
        return Keep(R(x), text, FreeStr);
    };
    t.OnNoRingtime = [](void *x, uint16_t a, uint16_t b, uint8_t c, uint16_t d, uint16_t e,
                        uint8_t f) {
        R(x).Add("OnNoRingtime " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Num(d) + " " +
                 Num(e) + " " + Num(f));
        return 0;
    };
    t.OnNoRingtimeWrite = [](void *x, uint16_t v) {
        R(x).Add("OnNoRingtimeWrite " + Num(v));
        return 0;
    };
    t.OnTextPair = [](void *x, uint8_t b, char *t1, char *t2) {
        R(x).Add("OnTextPair " + Num(b) + " " + Quote(t1) + " " + Quote(t2));
        Keep(R(x), t1, FreeStr);
        return Keep(R(x), t2, FreeStr);
    };
    t.OnByteRecord = [](void *x, uint8_t b, ctel_ByteRecord *r) {
        R(x).Add("OnByteRecord " + Num(b) + " {" + Num(r->byte0) + " " + Num(r->byte1) + " " +
                 Num(r->value1) + " " + Num(r->value2) + " " + Num(r->value3) + " " +
                 Num(r->byte5) + " " + Num(r->byte6) + " " + Num(r->byte7) + "}");
        return Keep(R(x), r, [](ctel_ByteRecord *p) { std::free(p); });
    };
    t.OnDatedText = [](void *x, uint16_t a, uint8_t b, uint16_t c, ctel_CallTime *time,
                       char *text) {
        R(x).Add("OnDatedText " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Describe(time) +
                 " " + Quote(text));
        Keep(R(x), time, [](ctel_CallTime *p) { std::free(p); });
        return Keep(R(x), text, FreeStr);
    };
    t.OnVoiceData = [](void *x, DataStruct *d) {
        R(x).Add("OnVoiceData " + Data(d));
        return Keep(R(x), d, [](DataStruct *p) { DataStructFreeEx(&p, "test", 0); });
    };
    t.OnUserUserData = [](void *x, DataStruct *d) {
        R(x).Add("OnUserUserData " + Data(d));
        return Keep(R(x), d, [](DataStruct *p) { DataStructFreeEx(&p, "test", 0); });
    };
    t.OnEvent102 = [](void *x, uint8_t v) {
        R(x).Add("OnEvent102 " + Num(v));
        return 0;
    };
    t.OnMailAccounts = [](void *x, uint16_t count, ctel_MailAccount **a) {
        std::string l = "OnMailAccounts " + Num(count);
        for (uint16_t i = 0; i < count && a != nullptr; ++i) {
            const ctel_MailAccount *m = a[i];
            l += " {" + Num(m->lead) + " " + Num(m->trail1) + " " + Num(m->trail2) + " " +
                 Num(static_cast<long long>(m->number)) + " " + Num(m->word) + " " +
                 (m->values == nullptr ? std::string("null") : HexBytes(m->values, 2u * m->valueCount)) +
                 " " + Quote(m->text1) + " " + Quote(m->text2) + " " + Quote(m->text3) + " " +
                 Quote(m->text4) + "}";
        }
        R(x).Add(l);
        for (uint16_t i = 0; i < count && a != nullptr; ++i) Keep(R(x), a[i], ctel_FreeMailAccount);
        return R(x).keep;
    };
    t.OnRSSConfig = [](void *x, uint16_t count, ctel_RSSConfig **a) {
        std::string l = "OnRSSConfig " + Num(count);
        for (uint16_t i = 0; i < count && a != nullptr; ++i) {
            const ctel_RSSConfig *m = a[i];
            l += " {" + Num(m->lead) + " " + Num(m->trail1) + " " +
                 Num(static_cast<long long>(m->number)) + " " +
                 (m->values == nullptr ? std::string("null") : HexBytes(m->values, 2u * m->valueCount)) +
                 " " + Quote(m->text1) + " " + Quote(m->text2) + "}";
        }
        R(x).Add(l);
        for (uint16_t i = 0; i < count && a != nullptr; ++i) Keep(R(x), a[i], ctel_FreeRSSConfig);
        return R(x).keep;
    };
    t.OnAlarmClock = [](void *x, int count, ctel_AlarmClock **a) {
        std::string l = "OnAlarmClock " + Num(count);
        for (int i = 0; i < count && a != nullptr; ++i)
            l += " {" + Num(a[i]->index) + " " + Num(a[i]->setting1) + " " + Num(a[i]->setting2) +
                 " " + Num(a[i]->setting3) + " " + Num(a[i]->setting4) + " " + Quote(a[i]->text) +
                 " " + Quote(a[i]->name) + "}";
        R(x).Add(l);
        return R(x).keep;  // lent: the library frees it whatever we return
    };
    t.OnSnoop = [](void *x, uint16_t v) {
        R(x).Add("OnSnoop " + Num(v));
        return 0;
    };
    t.OnTamMonitor = [](void *x, uint32_t v) {
        R(x).Add("OnTamMonitor " + Num(static_cast<long long>(v)));
        return 0;
    };
    t.OnDiversionList = [](void *x, uint16_t count, ctel_Diversion **a) {
        std::string l = "OnDiversionList " + Num(count);
        for (uint16_t i = 0; i < count && a != nullptr; ++i)
            l += " {" + Num(a[i]->lead) + " " + Num(a[i]->word) + " " + Num(a[i]->second) + " " +
                 Num(a[i]->third) + " " + Quote(a[i]->text1) + " " + Quote(a[i]->text2) + " " +
                 Quote(a[i]->text3) + "}";
        R(x).Add(l);
        return R(x).keep;  // lent
    };
    t.OnText = [](void *x, const char *text) {
        R(x).Add("OnText " + Quote(text));
        return R(x).keep;  // lent
    };
    t.OnEvent89 = [](void *x, uint8_t t2, uint8_t t1, char *text, ctel_CallInfo *c1,
                     ctel_CallInfo *c2) {
        R(x).Add("OnEvent89 " + Num(t2) + " " + Num(t1) + " " + Quote(text) + " " + Describe(c1) +
                 " " + Describe(c2));
        Keep(R(x), c1, ctel_FreeCallInfo);
        Keep(R(x), c2, ctel_FreeCallInfo);
        return Keep(R(x), text, FreeStr);
    };
    t.OnError = [](void *x, int32_t code, const uint8_t *frame) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(code));
        R(x).Add(std::string("OnError ") + b + (frame == nullptr ? " noframe" : ""));
        return 0;
    };
    t.OnEvent131 = [](void *x) {
        R(x).Add("OnEvent131");
        return 0;
    };
}

}  // namespace libctel::test
