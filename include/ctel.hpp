/** @file ctel.hpp
 * @brief A thin header-only C++ layer over the C API of ctel.h.
 *
 * How it maps onto ctel.h:
 *
 * - ctel::Client owns one connection and closes it in its destructor; it
 *   owns a socket list of its own unless it is given the caller's.
 * - Handlers are C++ callables, one per slot of ctel_Handlers. A slot of
 *   the C table is set exactly when its callable is set, so a frame whose
 *   callable is empty is dropped as the library drops it for a null slot.
 * - Owned data arrives as std::unique_ptr with the matching ctel_Free*
 *   deleter: a callable that keeps the pointer keeps the data, one that
 *   drops it frees it. Nothing is ever freed by hand. Lent data (alarm
 *   clocks, diversions, OnText, OnError's frame) arrives as spans and const
 *   pointers, valid during the call only.
 * - The phone-book functions take no client: call ctel_Book_* directly;
 *   BookEntry hands the entry over in a UniqueXml. Built without the phone
 *   book (CTEL_HAS_PHONEBOOK 0), the header has neither, nor the local
 *   lists' writes, and does not include Mini-XML's mxml.h.
 * - It adds no behaviour: every request is the C function of the same name
 *   and returns its result unchanged. The one addition is that requests on
 *   a client that is not connected (never connected, or closed) return
 *   CTEL_ERR_INVALID, as the C functions do for a null client, without
 *   reaching the library.
 * - An exception thrown by a callable is caught at the C boundary and
 *   thrown again from Run() once the loop round has returned.
 * - Close() calls OnClosed before it returns; the destructor closes
 *   without calling it.
 * - A callable may call Close() on its own client. It must not destroy the
 *   Client object, nor replace the handlers, while it runs.
 *
 * Message types, answering slots, results and errors are those of the C
 * functions: see ctel.h.
 */
#pragma once

#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "ctel.h"
#include "ctel_slots.hpp"
#include "datastruct.h"
#include "msgio.h"

#if CTEL_HAS_PHONEBOOK
#include <mxml.h>
#endif

/** The C++ layer: owners of handed-over data, ctel::Handlers and
 * ctel::Client. */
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
#if CTEL_HAS_PHONEBOOK
struct Xml {
    void operator()(mxml_node_t *p) const noexcept { mxmlDelete(p); }
};
#endif
}  // namespace deleter

/** An owned string (free()). */
using UniqueString = std::unique_ptr<char, deleter::Free>;
/** An owned ctel_CallInfo (ctel_FreeCallInfo). */
using UniqueCallInfo = std::unique_ptr<ctel_CallInfo, deleter::CallInfo>;
/** An owned ctel_CallTime (free()). */
using UniqueCallTime = std::unique_ptr<ctel_CallTime, deleter::Free>;
/** An owned user array (ctel_FreeUserArray). Points at the first element;
 * the header element before it is the array's. See Entries(). */
using UniqueUserArray = std::unique_ptr<ctel_UserEntry, deleter::UserArray>;
/** An owned null-terminated array of strings (ctel_FreeMSNArray). See
 * Entries(). */
using UniqueMSNArray = std::unique_ptr<char *, deleter::MSNArray>;
/** An owned ctel_ByteRecord (free()). */
using UniqueByteRecord = std::unique_ptr<ctel_ByteRecord, deleter::Free>;
/** An owned ctel_MailAccount (ctel_FreeMailAccount). */
using UniqueMailAccount = std::unique_ptr<ctel_MailAccount, deleter::MailAccount>;
/** An owned ctel_RSSConfig (ctel_FreeRSSConfig). */
using UniqueRSSConfig = std::unique_ptr<ctel_RSSConfig, deleter::RSSConfig>;
/** An owned buffer record of voice or user data (DataStructFreeEx). See
 * Bytes(). */
using UniqueData = std::unique_ptr<DataStruct, deleter::Data>;

#if CTEL_HAS_PHONEBOOK
/** An owned phone-book entry (mxmlDelete), as BookEntry() reads it. */
using UniqueXml = std::unique_ptr<mxml_node_t, deleter::Xml>;

/** Reads a phone-book entry with ctel_Book_EntryReq into an owner.
 * @param book the book
 * @param entryId the entry
 * @param tree receives the entry; null after a failure
 * @return the result of ctel_Book_EntryReq */
inline int32_t BookEntry(uint16_t book, uint16_t entryId, UniqueXml &tree) noexcept {
    mxml_node_t *t = nullptr;
    const int32_t r = ctel_Book_EntryReq(book, entryId, &t, 0);
    tree.reset(t);
    return r;
}
#endif

/** The entries of a user array.
 * @param users the array of OnUserList
 * @param count the count of OnUserList
 * @return the first count entries; empty for a null array */
inline std::span<ctel_UserEntry> Entries(const UniqueUserArray &users, uint16_t count) noexcept {
    return users ? std::span<ctel_UserEntry>(users.get(), count) : std::span<ctel_UserEntry>();
}

/** The strings of an MSN array.
 * @param array the array (OnPhonePreferences)
 * @return the strings up to the terminating null; empty for a null array */
inline std::span<char *const> Entries(const UniqueMSNArray &array) noexcept {
    if (!array) return {};
    std::size_t n = 0;
    while (array.get()[n] != nullptr) ++n;
    return std::span<char *const>(array.get(), n);
}

/** The valid bytes of a buffer record.
 * @param data the record (OnVoiceData, OnUserUserData); may be null
 * @return readOffset to filledLength; empty for a null or broken record */
inline std::span<const uint8_t> Bytes(const DataStruct *data) noexcept {
    if (data == nullptr || data->data == nullptr || data->filledLength < data->readOffset)
        return {};
    return std::span<const uint8_t>(data->data + data->readOffset,
                                    data->filledLength - data->readOffset);
}

// ---- Handlers --------------------------------------------------------------

namespace detail {

// How the arguments of a C handler reach its callable: an owned pointer in
// its owner, anything else as it is.
template <class T>
struct Pass {
    using type = T;
    static constexpr bool kOwned = false;
};
template <class Owner>
struct PassOwned {
    using type = Owner;
    static constexpr bool kOwned = true;
};
template <>
struct Pass<char *> : PassOwned<UniqueString> {};
template <>
struct Pass<char **> : PassOwned<UniqueMSNArray> {};
template <>
struct Pass<ctel_CallInfo *> : PassOwned<UniqueCallInfo> {};
template <>
struct Pass<ctel_CallTime *> : PassOwned<UniqueCallTime> {};
template <>
struct Pass<ctel_UserEntry *> : PassOwned<UniqueUserArray> {};
template <>
struct Pass<ctel_ByteRecord *> : PassOwned<UniqueByteRecord> {};
template <>
struct Pass<ctel_MailAccount *> : PassOwned<UniqueMailAccount> {};
template <>
struct Pass<ctel_RSSConfig *> : PassOwned<UniqueRSSConfig> {};
template <>
struct Pass<DataStruct *> : PassOwned<UniqueData> {};
template <class T>
using PassT = typename Pass<T>::type;

// The types of the callables in Handlers (ctel::slot::CallableOf).
struct CallableTypes {
    template <class T>
    using Pass = PassT<T>;
    template <class... A>
    using Function = std::function<void(A...)>;
    template <class T>
    using Records = std::vector<PassT<T *>>;
    template <class T>
    using Lent = std::span<const T *const>;
};

}  // namespace detail

/** One callable (std::function) per slot of ctel_Handlers, generated
 * from the message list (ctel_messages.def) through ctel_slots.hpp: each
 * member has the slot's name and takes the slot's arguments after context,
 * so each is documented once, at its slot of ctel_Handlers. An empty
 * callable leaves the C slot null. The arguments change only in type:
 * - owned pointers arrive in their owners: char * as UniqueString, char **
 *   as UniqueMSNArray, ctel_CallInfo * as UniqueCallInfo, ctel_CallTime *
 *   as UniqueCallTime, ctel_UserEntry * as UniqueUserArray,
 *   ctel_ByteRecord * as UniqueByteRecord, DataStruct * as UniqueData
 *   (null when empty); keeping the owner keeps the data;
 * - a count and an array of records the handler may keep (shape
 *   "records" in the list): a std::vector of the records' owners;
 * - a count and an array of lent records (shape "lent"): a std::span of
 *   them;
 * - the connection's end (shape "closed"): the two close arguments only;
 *   a first argument that is always 0 (shape "nozero") is dropped; a
 *   reserved slot's member is a NoCallable, with nothing to set.
 *
 * Nothing is returned: whether data is kept is decided by its owner. For
 * example a slot taking (void *context, uint8_t, char *, char *) has a
 * std::function<void(uint8_t, UniqueString, UniqueString)>. */
struct Handlers {
#define CTEL_SLOT(index, member, name, shape, parameters) \
    slot::Callable<index, detail::CallableTypes> member;
#include "ctel_messages.def"
};

namespace detail {
// The callable of slot I in Handlers.
template <std::size_t I>
struct HandlersMember;
#define CTEL_SLOT(index, member, name, shape, parameters)  \
    template <>                                            \
    struct HandlersMember<index> {                         \
        static constexpr auto pointer = &Handlers::member; \
    };
#include "ctel_messages.def"
}  // namespace detail

// ---- Client ----------------------------------------------------------------

/** One connection to the daemon: a ctel_Client, its handler table made
 * from a Handlers, and (unless the caller gives one) its own socket list.
 *
 * Every request of ctel.h that takes a client is a member of the same name
 * without the ctel_ prefix and without the client argument:
 * RegisterReq(userId, endpoint) is ctel_RegisterReq(get(), userId,
 * endpoint). It sends the same message type, is answered by the same slot
 * (here the callable of that name in Handlers) and returns the C
 * function's result unchanged. A request on a client that is not connected
 * returns an error without reaching the library. The ctel_Book_*
 * functions take no client and stay C functions; BookEntry() wraps one.
 *
 * The loop: Connect() adds the connection to a socket list and Run() runs
 * one round of it; Connect2() hands out the transport handle for a loop of
 * the caller's own (see ctel_Connect2). */
class Client {
public:
    /** Makes a client that is not connected yet.
     * @param handlers the callables; kept by the client */
    explicit Client(Handlers handlers = {}) : handlers_(std::move(handlers)) { BuildTable(); }
    /** Closes the connection without calling OnClosed (the callables may
     * use state that is already gone) and frees the client's own socket
     * list. */
    ~Client() {
        destroying_ = true;
        Close();
        if (ownsList_) msgio_SocketList_Free(list_);
    }
    /** The library holds a pointer to this object: it neither copies nor
     * moves. */
    Client(const Client &) = delete;
    /** Not assignable, as it is not copyable. */
    Client &operator=(const Client &) = delete;

    /** Replaces the callables; not from inside one of them.
     * @param handlers the new callables */
    void SetHandlers(Handlers handlers) {
        handlers_ = std::move(handlers);
        BuildTable();
    }
    /** The callables.
     * @return the client's Handlers */
    const Handlers &handlers() const noexcept { return handlers_; }

    /** Connects (ctel_Connect) with a socket list of the client's own, made
     * on first use; Run() services it.
     * @param appId the application id
     * @return the result of ctel_Connect; CTEL_ERR_NOMEM when no list can be
     *         made; CTEL_ERR_INVALID when already connected */
    int32_t Connect(uint32_t appId) {
        if (list_ == nullptr) {
            list_ = msgio_SocketList_New();
            if (list_ == nullptr) return CTEL_ERR_NOMEM;
            ownsList_ = true;
        }
        return Connect(appId, list_);
    }
    /** Connects (ctel_Connect) and adds the connection to the caller's
     * socket list, which the caller runs (or Run() does).
     * @param appId the application id
     * @param socketList the caller's list; stays the caller's
     * @return the result of ctel_Connect; CTEL_ERR_INVALID when already
     *         connected */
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
    /** Connects without a socket list (ctel_Connect2): the caller watches
     * handle() in a loop of its own, or lets Run() poll it.
     * @param appId the application id
     * @return the result of ctel_Connect2; CTEL_ERR_INVALID when already
     *         connected */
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

    /** Closes the connection (ctel_Close); OnClosed runs before this
     * returns. A callable may close its own client.
     * @return the result of ctel_Close; 0 when there was nothing to close */
    int32_t Close() noexcept {
        if (client_ == nullptr) return 0;
        return ctel_Close(client_);
    }

    /** Whether the connection is open.
     * @return true from a successful connect until OnClosed */
    bool connected() const noexcept { return client_ != nullptr; }
    /** The C client, for the functions of ctel.h.
     * @return the client; null when not connected */
    ctel_Client *get() const noexcept { return client_; }
    /** The socket list the connection is in.
     * @return the client's own list or the caller's; null when none */
    msgio_SocketList *socketList() const noexcept { return list_; }
    /** The transport handle of a Connect2() connection.
     * @return the handle; -1 otherwise */
    msgio_Handle handle() const noexcept { return handle_; }

    /** One round of the loop: waits at most timeoutMs for activity and
     * services the connection; the callables run inside. An exception
     * thrown by a callable is caught at the C boundary and thrown from
     * here once the round has returned.
     * @param timeoutMs the longest wait; -1: no limit, 0: none
     * @return the result of msgio_SocketList_Run (for a Connect2()
     *         connection: 1 when it was serviced, 0 on timeout, or the
     *         transport's negative result) */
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

    /** @name Requests
     * One member per function of ctel.h that takes a client, made from the
     * message list: RegisterReq(userId, endpoint) calls
     * ctel_RegisterReq(get(), userId, endpoint) and returns its result (see
     * the class). They are documented at their C functions; those of the
     * phone book are left out of a copy built without it.
     * @{ */
#define CTEL_HPP_AFTER(...) __VA_OPT__(, ) __VA_ARGS__
#define CTEL_FUNCTION(name, parameters, arguments) \
    int32_t name parameters { return Send(ctel_##name CTEL_HPP_AFTER arguments); }
#if CTEL_HAS_PHONEBOOK
#define CTEL_BOOK_FUNCTION(name, parameters, arguments) CTEL_FUNCTION(name, parameters, arguments)
#endif
#include "ctel_messages.def"
#undef CTEL_HPP_AFTER
    /** @} */

private:
    template <class Fn, class... A>
    int32_t Send(Fn fn, A... args) noexcept {
        if (client_ == nullptr) return CTEL_ERR_INVALID;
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

    // Records owned, array lent: the records move into owners; if the vector
    // cannot be had, 0 leaves them all to the library.
    template <class Owner, class N, class T>
    static bool TakeRecords(std::vector<Owner> &out, N count, T **records) noexcept {
#if defined(__cpp_exceptions)
        try {
            out.reserve(count);
        } catch (...) {
            return false;
        }
#else
        out.reserve(count);
#endif
        for (N i = 0; i < count && records != nullptr; ++i) out.emplace_back(records[i]);
        return true;
    }

    // The C side: one trampoline per slot, made from the slot's shape and
    // C signature. A trampoline that receives owned data wraps it in its
    // owners first and returns 1: from then on the owners decide.
    template <Shape S, auto Member, class CFn>
    struct Trampoline;
    template <auto Member, class... A>
    struct Trampoline<Shape::args, Member, int (*)(void *, A...)> {
        static int Fn(void *ctx, A... args) noexcept {
            Client &s = Self(ctx);
            s.Call(s.handlers_.*Member, detail::PassT<A>(args)...);
            return (detail::Pass<A>::kOwned || ...) ? 1 : 0;
        }
    };
    template <auto Member, class N, class T>
    struct Trampoline<Shape::records, Member, int (*)(void *, N, T **)> {
        static int Fn(void *ctx, N count, T **records) noexcept {
            Client &s = Self(ctx);
            std::vector<detail::PassT<T *>> owned;
            if (!TakeRecords(owned, count, records)) return 0;
            s.Call(s.handlers_.*Member, std::move(owned));
            return 1;
        }
    };
    template <auto Member, class N, class T>
    struct Trampoline<Shape::lent, Member, int (*)(void *, N, T **)> {
        static int Fn(void *ctx, N count, T **records) noexcept {
            Client &s = Self(ctx);
            std::size_t n = records == nullptr ? 0 : static_cast<std::size_t>(count);
            if constexpr (std::is_signed_v<N>) {
                if (count < 0) n = 0;
            }
            s.Call(s.handlers_.*Member, std::span<const T *const>(records, n));
            return 0;
        }
    };
    // The connection ended: the record is gone once the slot returns.
    template <auto Member, class... A>
    struct Trampoline<Shape::closed, Member, int (*)(void *, ctel_Client *, A...)> {
        static int Fn(void *ctx, ctel_Client *, A... args) noexcept {
            Client &s = Self(ctx);
            s.client_ = nullptr;
            s.handle_ = -1;
            if (!s.destroying_) s.Call(s.handlers_.*Member, args...);
            return 0;
        }
    };
    template <auto Member, class Zero, class... A>
    struct Trampoline<Shape::nozero, Member, int (*)(void *, Zero, A...)> {
        static int Fn(void *ctx, Zero, A... args) noexcept {
            Client &s = Self(ctx);
            s.Call(s.handlers_.*Member, detail::PassT<A>(args)...);
            return (detail::Pass<A>::kOwned || ... || false) ? 1 : 0;
        }
    };

    // A C slot is set exactly when its callable is. The slot of the
    // connection's end is always set: the client must learn that its
    // record is gone.
    void BuildTable() noexcept {
        const Handlers &h = handlers_;
        ctel_Handlers t{};
        slot::ForEach([&](auto info) {
            using Slot = decltype(info);
            if constexpr (Slot::shape != Shape::reserved) {
                constexpr auto member = detail::HandlersMember<Slot::index>::pointer;
                if (Slot::shape == Shape::closed || h.*member)
                    t.*Slot::pointer = &Trampoline<Slot::shape, member, typename Slot::CFn>::Fn;
            }
        });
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
