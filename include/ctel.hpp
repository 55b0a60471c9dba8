// ctel.hpp - a thin header-only C++ layer over the C API of ctel.h.
//
// - ctel::Client owns one connection and closes it in its destructor; it
//   owns a socket list of its own unless it is given the caller's.
// - Handlers are C++ callables, one per slot of ctel_Handlers. A slot of
//   the C table is set exactly when its callable is set, so a frame whose
//   callable is empty is dropped as the library drops it for a null slot.
// - Owned data arrives as std::unique_ptr with the matching ctel_Free*
//   deleter: a callable that keeps the pointer keeps the data, one that
//   drops it frees it. Nothing is ever freed by hand. Lent data (alarm
//   clocks, diversions, OnText, OnError's frame) arrives as spans and const
//   pointers, valid during the call only.
// - The phone-book functions take no client: call ctel_Book_* directly;
//   BookEntry hands the entry over in a UniqueXml.
// - It adds no behaviour: every request is the C function of the same name
//   and returns its result unchanged. The one addition is that requests on
//   a client that is not connected (never connected, or closed) return
//   MSGIO_ERR_BADHANDLE instead of reaching the library.
// - An exception thrown by a callable is caught at the C boundary and
//   thrown again from Run() once the loop round has returned.
// - Close() calls OnClosed before it returns; the destructor closes
//   without calling it.
// - A callable may call Close() on its own client. It must not destroy the
//   Client object, nor replace the handlers, while it runs.
#pragma once

#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <mxml.h>

#include "ctel.h"
#include "datastruct.h"
#include "msgio.h"

namespace ctel {

// ---- Owners of data handed over by the library -----------------------------

namespace deleter {
struct Free {
    void operator()(void *p) const noexcept { std::free(p); }
};
struct CallInfo {
    void operator()(ctel_CallInfo *p) const noexcept { ctel_FreeCallInfo(p); }
};
struct UserArray {
    void operator()(ctel_UserEntry *p) const noexcept { ctel_FreeUserArray(p); }
};
struct MSNArray {
    void operator()(char **p) const noexcept { ctel_FreeMSNArray(p); }
};
struct MailAccount {
    void operator()(ctel_MailAccount *p) const noexcept { ctel_FreeMailAccount(p); }
};
struct RSSConfig {
    void operator()(ctel_RSSConfig *p) const noexcept { ctel_FreeRSSConfig(p); }
};
struct Data {
    void operator()(DataStruct *p) const noexcept { DataStructFreeEx(&p, "ctel.hpp", __LINE__); }
};
struct Xml {
    void operator()(mxml_node_t *p) const noexcept { mxmlDelete(p); }
};
}  // namespace deleter

using UniqueString = std::unique_ptr<char, deleter::Free>;
using UniqueCallInfo = std::unique_ptr<ctel_CallInfo, deleter::CallInfo>;
using UniqueCallTime = std::unique_ptr<ctel_CallTime, deleter::Free>;
// Points at the first element; the header element before it is the array's.
using UniqueUserArray = std::unique_ptr<ctel_UserEntry, deleter::UserArray>;
// A null-terminated array of strings.
using UniqueMSNArray = std::unique_ptr<char *, deleter::MSNArray>;
using UniqueByteRecord = std::unique_ptr<ctel_ByteRecord, deleter::Free>;
using UniqueMailAccount = std::unique_ptr<ctel_MailAccount, deleter::MailAccount>;
using UniqueRSSConfig = std::unique_ptr<ctel_RSSConfig, deleter::RSSConfig>;
using UniqueData = std::unique_ptr<DataStruct, deleter::Data>;
// A phone-book entry (ctel_Book_EntryReq).
using UniqueXml = std::unique_ptr<mxml_node_t, deleter::Xml>;

// Reads a phone-book entry into tree (null after a failure); the result of
// ctel_Book_EntryReq.
inline int32_t BookEntry(uint16_t book, uint16_t entryId, UniqueXml &tree) noexcept {
    mxml_node_t *t = nullptr;
    const int32_t r = ctel_Book_EntryReq(book, entryId, &t, 0);
    tree.reset(t);
    return r;
}

// The first count entries of a user array (OnUserList).
inline std::span<ctel_UserEntry> Entries(const UniqueUserArray &users, uint16_t count) noexcept {
    return users ? std::span<ctel_UserEntry>(users.get(), count) : std::span<ctel_UserEntry>();
}

// The strings of an MSN array, up to its terminating null.
inline std::span<char *const> Entries(const UniqueMSNArray &array) noexcept {
    if (!array) return {};
    std::size_t n = 0;
    while (array.get()[n] != nullptr) ++n;
    return std::span<char *const>(array.get(), n);
}

// The valid bytes of a buffer record (readOffset to filledLength).
inline std::span<const uint8_t> Bytes(const DataStruct *data) noexcept {
    if (data == nullptr || data->data == nullptr || data->filledLength < data->readOffset) return {};
    return std::span<const uint8_t>(data->data + data->readOffset,
                                    data->filledLength - data->readOffset);
}

// ---- Handlers --------------------------------------------------------------

// One callable per slot of ctel_Handlers, under the slot's name and with
// its arguments after context. OnListWrite drops the constant zero.
struct Handlers {
    std::function<void(int32_t closeArg1, int32_t closeArg2)> OnClosed;
    std::function<void(int userId, uint16_t code, UniqueString name)> OnUserCreate;
    std::function<void(uint16_t count, UniqueUserArray users)> OnUserList;
    std::function<void(int userId, uint16_t code)> OnUserRemove;
    std::function<void(int userId, uint16_t code, UniqueString name)> OnUserRename;
    std::function<void(uint16_t userId, uint16_t code, UniqueString name)> OnUserGetName;
    std::function<void(uint16_t userId, uint16_t code)> OnRegister;
    std::function<void(uint8_t profile0, uint8_t profile1, uint16_t code)> OnGetProfile;
    std::function<void(uint8_t count, UniqueMSNArray msns, UniqueMSNArray msnTexts, uint8_t byte0,
                       UniqueString text, uint16_t value22, uint8_t byte24, uint8_t byte25,
                       uint16_t value26, uint8_t byte28)>
        OnPhonePreferences;
    std::function<void(uint8_t byte0, uint8_t byte1, uint16_t code, uint8_t byte2)> OnDial;
    std::function<void(UniqueString text, UniqueCallInfo call1, UniqueCallInfo call2,
                       uint8_t tail1, uint16_t tail2, uint8_t tail3)>
        OnConnectInd;
    std::function<void(uint16_t value, uint8_t byte0)> OnEvent19;
    std::function<void(uint8_t byte0, uint8_t byte1, uint16_t code, UniqueCallInfo call1,
                       UniqueCallInfo call2, UniqueString text)>
        OnCallInfo;
    std::function<void(uint8_t progress)> OnCallProgress;
    std::function<void(int notice, int listIndex, uint16_t entryCount, uint8_t info)> OnListInfo;
    std::function<void(int listIndex, uint16_t entryIndex)> OnListRemove;
    std::function<void(int listIndex, uint16_t entryIndex, UniqueString text1, UniqueString text2,
                       UniqueString text3, UniqueCallTime time, uint8_t entryByte,
                       uint32_t entryValue)>
        OnListEntry;
    std::function<void(int listIndex, uint16_t entryId)> OnListWrite;
    std::function<void(uint8_t byte0)> OnEvent51;
    std::function<void(UniqueString title, UniqueString text, uint8_t x, uint8_t y)> OnMenu;
    std::function<void(uint16_t a, uint16_t b, uint8_t c, uint16_t d, uint16_t e, uint8_t f)>
        OnNoRingtime;
    std::function<void(uint16_t value)> OnNoRingtimeWrite;
    std::function<void(uint8_t byte0, UniqueString text1, UniqueString text2)> OnTextPair;
    std::function<void(uint8_t byte0, UniqueByteRecord record)> OnByteRecord;
    std::function<void(uint16_t a, uint8_t b, uint16_t c, UniqueCallTime time, UniqueString text)>
        OnDatedText;
    std::function<void(UniqueData data)> OnVoiceData;  // data null when empty
    std::function<void(UniqueData data)> OnUserUserData;
    std::function<void(uint8_t value)> OnEvent102;
    std::function<void(std::vector<UniqueMailAccount> accounts)> OnMailAccounts;
    std::function<void(std::vector<UniqueRSSConfig> entries)> OnRSSConfig;
    std::function<void(std::span<const ctel_AlarmClock *const> alarms)> OnAlarmClock;
    std::function<void(uint16_t value)> OnSnoop;
    std::function<void(uint32_t value)> OnTamMonitor;
    std::function<void(std::span<const ctel_Diversion *const> diversions)> OnDiversionList;
    std::function<void(const char *text)> OnText;
    std::function<void(uint8_t tail2, uint8_t tail1, UniqueString text, UniqueCallInfo call1,
                       UniqueCallInfo call2)>
        OnEvent89;
    std::function<void(int32_t code, const uint8_t *frame)> OnError;
    std::function<void()> OnEvent131;
};

// ---- Client ----------------------------------------------------------------

class Client {
public:
    explicit Client(Handlers handlers = {}) : handlers_(std::move(handlers)) { BuildTable(); }
    // Closes the connection without calling OnClosed: the callables may use
    // state that is already gone.
    ~Client() {
        destroying_ = true;
        Close();
        if (ownsList_) msgio_SocketList_Free(list_);
    }
    // The library holds a pointer to this object: it neither copies nor moves.
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // Replaces the callables (not from inside one of them).
    void SetHandlers(Handlers handlers) {
        handlers_ = std::move(handlers);
        BuildTable();
    }
    const Handlers &handlers() const noexcept { return handlers_; }

    // Connects with a socket list of the client's own (made on first use).
    int32_t Connect(uint32_t appId) {
        if (list_ == nullptr) {
            list_ = msgio_SocketList_New();
            if (list_ == nullptr) return CTEL_ERR_NOMEM;
            ownsList_ = true;
        }
        return Connect(appId, list_);
    }
    // Connects and adds the connection to the caller's socket list.
    int32_t Connect(uint32_t appId, msgio_SocketList *socketList) {
        if (client_ != nullptr) return CTEL_ERR_INVALID;
        if (socketList != list_) {
            if (ownsList_) msgio_SocketList_Free(list_);
            list_ = socketList;
            ownsList_ = false;
        }
        ctel_Client *c = nullptr;
        const int32_t r = ctel_Connect(&c, socketList, appId, this, &table_);
        if (r >= 0) {
            client_ = c;
            handle_ = -1;
        }
        return r;
    }
    // Connects without a socket list: the caller watches handle() itself, or
    // lets Run poll it.
    int32_t Connect2(uint32_t appId) {
        if (client_ != nullptr) return CTEL_ERR_INVALID;
        ctel_Client *c = nullptr;
        msgio_Handle h = -1;
        const int32_t r = ctel_Connect2(&c, &h, appId, this, &table_);
        if (r >= 0) {
            client_ = c;
            handle_ = h;
        }
        return r;
    }

    // Closes the connection; OnClosed runs before this returns. 0 when
    // there was nothing to close.
    int32_t Close() noexcept {
        if (client_ == nullptr) return 0;
        return ctel_Close(client_);
    }

    bool connected() const noexcept { return client_ != nullptr; }
    ctel_Client *get() const noexcept { return client_; }
    msgio_SocketList *socketList() const noexcept { return list_; }
    // The handle of a Connect2 connection; -1 otherwise.
    msgio_Handle handle() const noexcept { return handle_; }

    // One round of the loop: waits at most timeoutMs (-1: no limit) for
    // activity and services the connection (the callables run inside).
    // Returns the loop's result; throws what a callable threw.
    int32_t Run(int32_t timeoutMs) {
        int32_t r;
        if (list_ != nullptr) {
            r = msgio_SocketList_Run(list_, timeoutMs);
        } else if (client_ != nullptr && handle_ >= 0) {
            r = RunHandle(timeoutMs);
        } else {
            r = 0;
        }
        RethrowPending();
        return r;
    }

    // ---- Users and registration
    int32_t RegisterReq(uint16_t userId, uint8_t endpoint) {
        return Send(ctel_RegisterReq, userId, endpoint);
    }
    int32_t GetProfileReq(uint32_t value) { return Send(ctel_GetProfileReq, value); }
    int32_t PhonePreferencesReq(uint32_t count, char *const *entries, uint8_t pref1,
                                uint16_t pref2, uint8_t pref3, uint16_t pref4, uint8_t pref5,
                                uint8_t pref6) {
        return Send(ctel_PhonePreferencesReq, count, entries, pref1, pref2, pref3, pref4, pref5,
                    pref6);
    }
    int32_t UserCreateReq(const char *name) { return Send(ctel_UserCreateReq, name); }
    int32_t UserListReq() { return Send(ctel_UserListReq); }
    int32_t UserRemoveReq(uint16_t userId) { return Send(ctel_UserRemoveReq, userId); }
    int32_t UserRenameReq(uint16_t userId, const char *name) {
        return Send(ctel_UserRenameReq, userId, name);
    }
    int32_t UserGetNameReq(uint16_t userId) { return Send(ctel_UserGetNameReq, userId); }

    // ---- Calls
    int32_t DialReq(const char *own, uint8_t b3, uint8_t endpoint, const char *dialNumber,
                    uint8_t b6) {
        return Send(ctel_DialReq, own, b3, endpoint, dialNumber, b6);
    }
    int32_t DialReqList(const char *own, uint8_t b3, uint8_t endpoint, uint8_t listIndex,
                        uint16_t entryIndex) {
        return Send(ctel_DialReqList, own, b3, endpoint, listIndex, entryIndex);
    }
    int32_t DialReqBook(const char *own, uint8_t b3, uint8_t endpoint, uint8_t book,
                        uint16_t entryId, uint16_t numberIndex) {
        return Send(ctel_DialReqBook, own, b3, endpoint, book, entryId, numberIndex);
    }
    int32_t DisconnectReq(int32_t mode) { return Send(ctel_DisconnectReq, mode); }
    int32_t ConnectResp(uint16_t w, uint8_t endpoint, uint8_t b) {
        return Send(ctel_ConnectResp, w, endpoint, b);
    }
    int32_t CallProgressReq(uint8_t value) { return Send(ctel_CallProgressReq, value); }
    int32_t VoiceDataResp(uint16_t w, uint8_t endpoint, uint8_t b) {
        return Send(ctel_VoiceDataResp, w, endpoint, b);
    }
    int32_t SnoopReq(const char *s1, const char *s2, uint8_t b) {
        return Send(ctel_SnoopReq, s1, s2, b);
    }
    int32_t HoldReq() { return Send(ctel_HoldReq); }
    int32_t RetrieveReq() { return Send(ctel_RetrieveReq); }
    int32_t ConferenceReq(uint8_t value) { return Send(ctel_ConferenceReq, value); }
    int32_t TransferReq() { return Send(ctel_TransferReq); }
    int32_t UserUserReq(uint16_t length, const void *data) {
        return Send(ctel_UserUserReq, length, data);
    }
    int32_t UserUserDataReq(const DataStruct *buffer) {
        return Send(ctel_UserUserDataReq, buffer);
    }
    int32_t SignalReq(const char *s1, const char *s2, const char *s3, uint8_t b5, uint8_t b6,
                      uint8_t b7) {
        return Send(ctel_SignalReq, s1, s2, s3, b5, b6, b7);
    }

    // ---- Call lists
    int32_t List_InfoReq(int32_t listIndex, int32_t storeArg1 = 0, int32_t storeArg2 = 0) {
        return Send(ctel_List_InfoReq, listIndex, storeArg1, storeArg2);
    }
    int32_t List_EntryReq(int32_t listIndex, uint16_t entryIndex) {
        return Send(ctel_List_EntryReq, listIndex, entryIndex);
    }
    int32_t List_ClearReq(int32_t listIndex) { return Send(ctel_List_ClearReq, listIndex); }
    int32_t List_RemoveReq(int32_t listIndex, uint16_t entryIndex) {
        return Send(ctel_List_RemoveReq, listIndex, entryIndex);
    }
    int32_t List_SetFlagsReq(int32_t listIndex, uint16_t entryIndex, uint8_t flags) {
        return Send(ctel_List_SetFlagsReq, listIndex, entryIndex, flags);
    }

    // ---- Local lists (16, 17: no frame is sent)
    int32_t List_WriteReq(int32_t listIndex, uint16_t entryId, mxml_node_t *tree) {
        return Send(ctel_List_WriteReq, listIndex, entryId, tree);
    }
    int32_t List_DelBook(int32_t listIndex) { return Send(ctel_List_DelBook, listIndex, 0, 0); }
    int32_t List_DelCategory(int32_t listIndex, const char *category) {
        return Send(ctel_List_DelCategory, listIndex, category, 0);
    }

    // ---- Service settings
    int32_t TamGetGlobalStatusReq() { return Send(ctel_TamGetGlobalStatusReq); }
    int32_t NoRingtimeReadReq(uint16_t userId) { return Send(ctel_NoRingtimeReadReq, userId); }
    int32_t NoRingtimeWriteReq(uint16_t userId, uint8_t b, uint16_t w1, uint16_t w2) {
        return Send(ctel_NoRingtimeWriteReq, userId, b, w1, w2);
    }
    int32_t Mail_AccountsReq() { return Send(ctel_Mail_AccountsReq); }
    int32_t RSS_ConfigReq() { return Send(ctel_RSS_ConfigReq); }
    int32_t Mail_AddAccountReq(uint8_t account) { return Send(ctel_Mail_AddAccountReq, account); }
    int32_t Mail_DelAccountReq(uint8_t account) { return Send(ctel_Mail_DelAccountReq, account); }
    int32_t AlarmClock_ReadReq() { return Send(ctel_AlarmClock_ReadReq); }
    int32_t AlarmClock_WriteReq(const ctel_AlarmClock &alarm) {
        return Send(ctel_AlarmClock_WriteReq, &alarm);
    }
    int32_t TamSetMonitorReq(uint32_t value) { return Send(ctel_TamSetMonitorReq, value); }
    int32_t DiversionListReq() { return Send(ctel_DiversionListReq); }
    int32_t DiversionSetReq(uint8_t b1, uint16_t w2, uint8_t b3, const char *s1, const char *s2,
                            const char *s3, uint8_t b4) {
        return Send(ctel_DiversionSetReq, b1, w2, b3, s1, s2, s3, b4);
    }

    // ---- Answering machine
    int32_t TAM_DialReq(int32_t number) { return Send(ctel_TAM_DialReq, number); }
    int32_t TAM_SendReq(uint32_t command, uint32_t arg) {
        return Send(ctel_TAM_SendReq, command, arg);
    }

private:
    template <class Fn, class... A>
    int32_t Send(Fn fn, A... args) noexcept {
        if (client_ == nullptr) return MSGIO_ERR_BADHANDLE;
        return fn(client_, args...);
    }

    int32_t RunHandle(int32_t timeoutMs) {
        const msgio_Handle h = handle_;
        const int32_t events = msgio_WaitEvents(h);
        if (events < 0) return events;
        if (msgio_Pending(h) == 0) {
            pollfd p{msgio_GetFd(h), static_cast<short>(events), 0};
            const int n = ::poll(&p, 1, timeoutMs);
            if (n <= 0) return 0;
        }
        const int32_t r = msgio_Service(h);
        return r < 0 ? r : (r > 0 ? 1 : 0);
    }

    void RethrowPending() {
#if defined(__cpp_exceptions)
        if (pending_) {
            std::exception_ptr e = std::move(pending_);
            pending_ = nullptr;
            std::rethrow_exception(e);
        }
#endif
    }

    static Client &Self(void *context) noexcept { return *static_cast<Client *>(context); }

    // Calls a callable; an exception is kept for Run to throw. Owners the
    // callable did not take free their data when the trampoline returns.
    template <class F, class... A>
    void Call(const F &f, A &&...args) noexcept {
#if defined(__cpp_exceptions)
        try {
            if (f) f(std::forward<A>(args)...);
        } catch (...) {
            if (!pending_) pending_ = std::current_exception();
        }
#else
        if (f) f(std::forward<A>(args)...);
#endif
    }

    // The C side. Every trampoline that receives owned data wraps it in its
    // owner first and returns 1: from then on the owners decide.
    static int COnClosed(void *ctx, ctel_Client *, int32_t a1, int32_t a2) noexcept {
        Client &s = Self(ctx);
        s.client_ = nullptr;
        s.handle_ = -1;
        if (!s.destroying_) s.Call(s.handlers_.OnClosed, a1, a2);
        return 0;
    }
    static int COnUserCreate(void *ctx, int userId, uint16_t code, char *name) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnUserCreate, userId, code, UniqueString(name));
        return 1;
    }
    static int COnUserList(void *ctx, uint16_t count, ctel_UserEntry *users) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnUserList, count, UniqueUserArray(users));
        return 1;
    }
    static int COnUserRemove(void *ctx, int userId, uint16_t code) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnUserRemove, userId, code);
        return 0;
    }
    static int COnUserRename(void *ctx, int userId, uint16_t code, char *name) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnUserRename, userId, code, UniqueString(name));
        return 1;
    }
    static int COnUserGetName(void *ctx, uint16_t userId, uint16_t code, char *name) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnUserGetName, userId, code, UniqueString(name));
        return 1;
    }
    static int COnRegister(void *ctx, uint16_t userId, uint16_t code) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnRegister, userId, code);
        return 0;
    }
    static int COnGetProfile(void *ctx, uint8_t p0, uint8_t p1, uint16_t code) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnGetProfile, p0, p1, code);
        return 0;
    }
    static int COnPhonePreferences(void *ctx, uint8_t count, char **msns, char **msnTexts,
                                   uint8_t byte0, char *text, uint16_t value22, uint8_t byte24,
                                   uint8_t byte25, uint16_t value26, uint8_t byte28) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnPhonePreferences, count, UniqueMSNArray(msns),
               UniqueMSNArray(msnTexts), byte0, UniqueString(text), value22, byte24, byte25,
               value26, byte28);
        return 1;
    }
    static int COnDial(void *ctx, uint8_t b0, uint8_t b1, uint16_t code, uint8_t b2) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnDial, b0, b1, code, b2);
        return 0;
    }
    static int COnConnectInd(void *ctx, char *text, ctel_CallInfo *c1, ctel_CallInfo *c2,
                             uint8_t t1, uint16_t t2, uint8_t t3) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnConnectInd, UniqueString(text), UniqueCallInfo(c1),
               UniqueCallInfo(c2), t1, t2, t3);
        return 1;
    }
    static int COnEvent19(void *ctx, uint16_t value, uint8_t b0) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnEvent19, value, b0);
        return 0;
    }
    static int COnCallInfo(void *ctx, uint8_t b0, uint8_t b1, uint16_t code, ctel_CallInfo *c1,
                           ctel_CallInfo *c2, char *text) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnCallInfo, b0, b1, code, UniqueCallInfo(c1), UniqueCallInfo(c2),
               UniqueString(text));
        return 1;
    }
    static int COnCallProgress(void *ctx, uint8_t progress) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnCallProgress, progress);
        return 0;
    }
    static int COnListInfo(void *ctx, int notice, int listIndex, uint16_t count,
                           uint8_t info) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnListInfo, notice, listIndex, count, info);
        return 0;
    }
    static int COnListRemove(void *ctx, int listIndex, uint16_t entryIndex) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnListRemove, listIndex, entryIndex);
        return 0;
    }
    static int COnListEntry(void *ctx, int listIndex, uint16_t entryIndex, char *t1, char *t2,
                            char *t3, ctel_CallTime *time, uint8_t entryByte,
                            uint32_t entryValue) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnListEntry, listIndex, entryIndex, UniqueString(t1), UniqueString(t2),
               UniqueString(t3), UniqueCallTime(time), entryByte, entryValue);
        return 1;
    }
    static int COnListWrite(void *ctx, int, int listIndex, uint16_t entryId) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnListWrite, listIndex, entryId);
        return 0;
    }
    static int COnEvent51(void *ctx, uint8_t b0) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnEvent51, b0);
        return 0;
    }
    static int COnMenu(void *ctx, char *title, char *text, uint8_t x, uint8_t y) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnMenu, UniqueString(title), UniqueString(text), x, y);
        return 1;
    }
    static int COnNoRingtime(void *ctx, uint16_t a, uint16_t b, uint8_t c, uint16_t d, uint16_t e,
                             uint8_t f) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnNoRingtime, a, b, c, d, e, f);
        return 0;
    }
    static int COnNoRingtimeWrite(void *ctx, uint16_t value) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnNoRingtimeWrite, value);
        return 0;
    }
    static int COnTextPair(void *ctx, uint8_t b0, char *t1, char *t2) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnTextPair, b0, UniqueString(t1), UniqueString(t2));
        return 1;
    }
    static int COnByteRecord(void *ctx, uint8_t b0, ctel_ByteRecord *record) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnByteRecord, b0, UniqueByteRecord(record));
        return 1;
    }
    static int COnDatedText(void *ctx, uint16_t a, uint8_t b, uint16_t c, ctel_CallTime *time,
                            char *text) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnDatedText, a, b, c, UniqueCallTime(time), UniqueString(text));
        return 1;
    }
    static int COnVoiceData(void *ctx, DataStruct *data) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnVoiceData, UniqueData(data));
        return 1;
    }
    static int COnUserUserData(void *ctx, DataStruct *data) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnUserUserData, UniqueData(data));
        return 1;
    }
    static int COnEvent102(void *ctx, uint8_t value) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnEvent102, value);
        return 0;
    }
    // Records owned, array lent: the records move into owners; if the vector
    // cannot be had, 0 leaves them all to the library.
    template <class Owner, class T>
    static bool TakeRecords(std::vector<Owner> &out, uint16_t count, T **records) noexcept {
#if defined(__cpp_exceptions)
        try {
            out.reserve(count);
        } catch (...) {
            return false;
        }
#else
        out.reserve(count);
#endif
        for (uint16_t i = 0; i < count && records != nullptr; ++i) out.emplace_back(records[i]);
        return true;
    }
    static int COnMailAccounts(void *ctx, uint16_t count, ctel_MailAccount **accounts) noexcept {
        Client &s = Self(ctx);
        std::vector<UniqueMailAccount> owned;
        if (!TakeRecords(owned, count, accounts)) return 0;
        s.Call(s.handlers_.OnMailAccounts, std::move(owned));
        return 1;
    }
    static int COnRSSConfig(void *ctx, uint16_t count, ctel_RSSConfig **entries) noexcept {
        Client &s = Self(ctx);
        std::vector<UniqueRSSConfig> owned;
        if (!TakeRecords(owned, count, entries)) return 0;
        s.Call(s.handlers_.OnRSSConfig, std::move(owned));
        return 1;
    }
    static int COnAlarmClock(void *ctx, int count, ctel_AlarmClock **alarms) noexcept {
        Client &s = Self(ctx);
        const std::size_t n = alarms == nullptr || count < 0 ? 0 : static_cast<std::size_t>(count);
        s.Call(s.handlers_.OnAlarmClock,
               std::span<const ctel_AlarmClock *const>(alarms, n));
        return 0;
    }
    static int COnSnoop(void *ctx, uint16_t value) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnSnoop, value);
        return 0;
    }
    static int COnTamMonitor(void *ctx, uint32_t value) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnTamMonitor, value);
        return 0;
    }
    static int COnDiversionList(void *ctx, uint16_t count, ctel_Diversion **diversions) noexcept {
        Client &s = Self(ctx);
        const std::size_t n = diversions == nullptr ? 0 : count;
        s.Call(s.handlers_.OnDiversionList, std::span<const ctel_Diversion *const>(diversions, n));
        return 0;
    }
    static int COnText(void *ctx, const char *text) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnText, text);
        return 0;
    }
    static int COnEvent89(void *ctx, uint8_t tail2, uint8_t tail1, char *text, ctel_CallInfo *c1,
                          ctel_CallInfo *c2) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnEvent89, tail2, tail1, UniqueString(text), UniqueCallInfo(c1),
               UniqueCallInfo(c2));
        return 1;
    }
    static int COnError(void *ctx, int32_t code, const uint8_t *frame) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnError, code, frame);
        return 0;
    }
    static int COnEvent131(void *ctx) noexcept {
        Client &s = Self(ctx);
        s.Call(s.handlers_.OnEvent131);
        return 0;
    }

    // A C slot is set exactly when its callable is. OnClosed is always set:
    // the client must learn that its record is gone.
    void BuildTable() noexcept {
        const Handlers &h = handlers_;
        ctel_Handlers t{};
        t.OnClosed = COnClosed;
        if (h.OnUserCreate) t.OnUserCreate = COnUserCreate;
        if (h.OnUserList) t.OnUserList = COnUserList;
        if (h.OnUserRemove) t.OnUserRemove = COnUserRemove;
        if (h.OnUserRename) t.OnUserRename = COnUserRename;
        if (h.OnUserGetName) t.OnUserGetName = COnUserGetName;
        if (h.OnRegister) t.OnRegister = COnRegister;
        if (h.OnGetProfile) t.OnGetProfile = COnGetProfile;
        if (h.OnPhonePreferences) t.OnPhonePreferences = COnPhonePreferences;
        if (h.OnDial) t.OnDial = COnDial;
        if (h.OnConnectInd) t.OnConnectInd = COnConnectInd;
        if (h.OnEvent19) t.OnEvent19 = COnEvent19;
        if (h.OnCallInfo) t.OnCallInfo = COnCallInfo;
        if (h.OnCallProgress) t.OnCallProgress = COnCallProgress;
        if (h.OnListInfo) t.OnListInfo = COnListInfo;
        if (h.OnListRemove) t.OnListRemove = COnListRemove;
        if (h.OnListEntry) t.OnListEntry = COnListEntry;
        if (h.OnListWrite) t.OnListWrite = COnListWrite;
        if (h.OnEvent51) t.OnEvent51 = COnEvent51;
        if (h.OnMenu) t.OnMenu = COnMenu;
        if (h.OnNoRingtime) t.OnNoRingtime = COnNoRingtime;
        if (h.OnNoRingtimeWrite) t.OnNoRingtimeWrite = COnNoRingtimeWrite;
        if (h.OnTextPair) t.OnTextPair = COnTextPair;
        if (h.OnByteRecord) t.OnByteRecord = COnByteRecord;
        if (h.OnDatedText) t.OnDatedText = COnDatedText;
        if (h.OnVoiceData) t.OnVoiceData = COnVoiceData;
        if (h.OnUserUserData) t.OnUserUserData = COnUserUserData;
        if (h.OnEvent102) t.OnEvent102 = COnEvent102;
        if (h.OnMailAccounts) t.OnMailAccounts = COnMailAccounts;
        if (h.OnRSSConfig) t.OnRSSConfig = COnRSSConfig;
        if (h.OnAlarmClock) t.OnAlarmClock = COnAlarmClock;
        if (h.OnSnoop) t.OnSnoop = COnSnoop;
        if (h.OnTamMonitor) t.OnTamMonitor = COnTamMonitor;
        if (h.OnDiversionList) t.OnDiversionList = COnDiversionList;
        if (h.OnText) t.OnText = COnText;
        if (h.OnEvent89) t.OnEvent89 = COnEvent89;
        if (h.OnError) t.OnError = COnError;
        if (h.OnEvent131) t.OnEvent131 = COnEvent131;
        table_ = t;
    }

    Handlers handlers_;
    ctel_Handlers table_{};
    ctel_Client *client_ = nullptr;
    msgio_Handle handle_ = -1;
    msgio_SocketList *list_ = nullptr;
    bool ownsList_ = false;
    bool destroying_ = false;
#if defined(__cpp_exceptions)
    std::exception_ptr pending_;
#endif
};

}  // namespace ctel
