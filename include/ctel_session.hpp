/** @file ctel_session.hpp
 * @brief Requests that end: ctel::Session, a connection on which every
 * request completes exactly once, and which outlives a daemon restart.
 *
 * Unlike ctel.hpp, which only maps the C API onto C++, this header adds
 * behaviour: it ties answers to the requests that caused them, keeps time
 * for them, and reconnects. It is header-only over ctel.h and ctel.hpp (the
 * C ABI does not change), starts no threads, keeps no global state, and
 * builds without exceptions and RTTI.
 *
 * - One call per request, named after the ctel::Client member that sends
 *   it, takes the request's arguments, a completion and RequestOptions (a
 *   timeout, default Session::Options::timeout). The completion runs
 *   exactly once with an Outcome: answered (with the decoded record),
 *   refused (the answer reports a failure: a code that is not 0, or call
 *   progress 255 after call control, as the request's row says; the
 *   record is there too), sent (a request without an answer went out),
 *   timed out, cancelled, disconnected, or failed (the library refused to
 *   send it, or its answer could not be kept for want of memory).
 * - Completions run on the loop's thread, from Process() or Run(), never
 *   inside the request call, Cancel() or the constructor. The destructor
 *   completes what is still pending as cancelled.
 * - Which event answers which request is the CTEL_ANSWER, CTEL_PART and
 *   CTEL_ANSWER_VALUE rows of ctel_messages.def (see the guide's table):
 *   the answer's slot, the arguments it must carry back (keys), the value
 *   it holds (a call control's progress), and what in it is a refusal.
 *   Records are std::tuple of what the slot's ctel::Handlers callable takes
 *   (ctel::answer, by the request's name); lent data is copied, so a
 *   record may be kept.
 * - Answers carry no request id and come in request order, so a late
 *   answer must never complete a later request. The session keeps at most
 *   one request per place (the answer's slot and keys) on the wire. A
 *   request that timed out or was cancelled keeps its place for a grace
 *   period of twice its timeout, or until its answer comes, which is then
 *   dropped. A new request for a taken place waits in the session, unsent,
 *   and goes out when the place is free; requests for other places go out
 *   at once and may overtake it. It goes out only after every frame
 *   already received has been taken, so a duplicated answer (a daemon's
 *   fault) that came with the first reaches the handler; one that comes
 *   after it went out is taken for its answer, as nothing tells them
 *   apart.
 * - Frames that complete no request reach the ctel::Handlers given to the
 *   session, as they would reach a ctel::Client's. client() gives the
 *   ctel::Client for plain calls; a plain request of a place the session
 *   holds shares its answers, so keep a kind of request to one of the two.
 * - Time: TimeoutMs() says when the session next needs to run; Process()
 *   runs its timers, reconnects and completions. Run() is one round of a
 *   loop of the session's own. The clock is Options::clock.
 * - Reconnect: when the connection closes, every pending request completes
 *   as disconnected; then (Options::reconnect) the session connects again
 *   after a back-off, registers again the user and endpoint of the last
 *   answered RegisterReq, and calls Options::onRestored. A refused
 *   registration stops reconnecting (Options::onRegistrationRefused).
 *
 * A frame the library cannot decode goes to OnError; the request it would
 * have answered then times out. Messages, slots and results are those of
 * ctel.h.
 */
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ctel.hpp"

namespace ctel {

// ---- Outcomes --------------------------------------------------------------

/** How a request ended. */
enum class Status {
    answered,     /**< its answer came; record() holds it */
    refused,      /**< its answer came and reports a failure; record() holds it */
    sent,         /**< a request without an answer went out */
    timedOut,     /**< no answer within its timeout */
    cancelled,    /**< Session::Cancel, or the session was destroyed */
    disconnected, /**< the connection closed, or there was none */
    failed,       /**< not sent: error() holds the library's result */
};

/** The name of a status, as the enumerator reads ("timedOut").
 * @param s the status
 * @return a static string */
constexpr const char *StatusName(Status s) noexcept {
    switch (s) {
        case Status::answered: return "answered";
        case Status::refused: return "refused";
        case Status::sent: return "sent";
        case Status::timedOut: return "timedOut";
        case Status::cancelled: return "cancelled";
        case Status::disconnected: return "disconnected";
        case Status::failed: return "failed";
    }
    return "?";
}

namespace detail {
struct OutcomeAccess;
// A heap copy of a NUL-terminated string; null for null or no memory.
inline char *SessionCopyText(const char *s) noexcept {
    if (s == nullptr) return nullptr;
    const std::size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(std::malloc(n));
    if (p != nullptr) std::memcpy(p, s, n);
    return p;
}
// The string members of the lent records that a record copies.
template <class T>
struct LentTexts;
template <>
struct LentTexts<ctel_AlarmClock> {
    static constexpr char *ctel_AlarmClock::*kFields[] = {&ctel_AlarmClock::text,
                                                          &ctel_AlarmClock::name};
};
template <>
struct LentTexts<ctel_Diversion> {
    static constexpr char *ctel_Diversion::*kFields[] = {
        &ctel_Diversion::text1, &ctel_Diversion::text2, &ctel_Diversion::text3};
};
}  // namespace detail

/** A text the library lends a handler (OnText), copied so that a record
 * may keep it. Converts to const char *, so std::apply hands it to a
 * ctel::Handlers callable. */
class KeptText {
public:
    /** No text. */
    KeptText() = default;
    /** Copies a lent text.
     * @param lent the text; may be null */
    explicit KeptText(const char *lent)
        : text_(detail::SessionCopyText(lent)), ok_(lent == nullptr || text_ != nullptr) {}
    /** The text.
     * @return the copy; null for none */
    const char *get() const noexcept { return text_.get(); }
    /** The text, as the callable takes it.
     * @return get() */
    operator const char *() const noexcept { return text_.get(); }
    /** Whether the copy could be made.
     * @return false when memory ran out */
    bool ok() const noexcept { return ok_; }

private:
    UniqueString text_;
    bool ok_ = true;
};

/** Records the library lends a handler (alarm clocks, diversions), copied
 * with their strings so that a record may keep them. Converts to the span
 * that the ctel::Handlers callable takes. */
template <class T>
class KeptRecords {
public:
    /** No records. */
    KeptRecords() = default;
    /** Copies lent records.
     * @param lent the records; null elements stay null */
    explicit KeptRecords(std::span<const T *const> lent) {
        copies_.reserve(lent.size());
        for (const T *r : lent) {
            if (r == nullptr) continue;
            T c = *r;
            for (char *T::*f : detail::LentTexts<T>::kFields) {
                c.*f = detail::SessionCopyText(r->*f);
                if (r->*f != nullptr && c.*f == nullptr) ok_ = false;
            }
            copies_.push_back(c);
        }
        std::size_t next = 0;
        for (const T *r : lent) pointers_.push_back(r == nullptr ? nullptr : &copies_[next++]);
    }
    /** Frees the copies. */
    ~KeptRecords() { FreeCopies(); }
    /** Takes the copies of another.
     * @param other left empty */
    KeptRecords(KeptRecords &&other) noexcept { Swap(other); }
    /** Takes the copies of another, freeing its own.
     * @param other left empty
     * @return this */
    KeptRecords &operator=(KeptRecords &&other) noexcept {
        KeptRecords gone(std::move(other));
        Swap(gone);
        return *this;
    }
    /** Not copyable: the copies own their strings. */
    KeptRecords(const KeptRecords &) = delete;
    /** Not copyable. */
    KeptRecords &operator=(const KeptRecords &) = delete;

    /** The records, as the callable takes them.
     * @return one pointer per record handed over */
    std::span<const T *const> records() const noexcept { return pointers_; }
    /** The records.
     * @return records() */
    operator std::span<const T *const>() const noexcept { return pointers_; }
    /** Whether every string could be copied.
     * @return false when memory ran out */
    bool ok() const noexcept { return ok_; }

private:
    void FreeCopies() noexcept {
        for (T &c : copies_)
            for (char *T::*f : detail::LentTexts<T>::kFields) std::free(c.*f);
        copies_.clear();
        pointers_.clear();
    }
    void Swap(KeptRecords &other) noexcept {
        copies_.swap(other.copies_);
        pointers_.swap(other.pointers_);
        std::swap(ok_, other.ok_);
    }

    std::vector<T> copies_;
    std::vector<const T *> pointers_;
    bool ok_ = true;
};

/** The record of an answer of several frames: the frames before the last,
 * in the order they came, and the last one.
 * @tparam Last the last frame's record
 * @tparam Parts the records the frames before it may have */
template <class Last, class... Parts>
struct Frames {
    /** The frames before the last; index() says which of Parts each is. */
    std::vector<std::variant<Parts...>> parts;
    /** The last frame; empty when a refusing part ended the answer. */
    std::optional<Last> last;
};

/** How one request ended, and its answer when it came.
 * @tparam Record the answer's record (ctel::answer, by the request's name) */
template <class Record>
class Outcome {
public:
    /** How it ended.
     * @return the status */
    Status status() const noexcept { return status_; }
    /** The answer.
     * @return the record for answered, refused and sent; null otherwise */
    Record *record() noexcept { return record_ ? &*record_ : nullptr; }
    /** The answer.
     * @return the record for answered, refused and sent; null otherwise */
    const Record *record() const noexcept { return record_ ? &*record_ : nullptr; }
    /** What the answer reported, for refused: its code, or the progress
     * value 255.
     * @return the refusing value; 0 otherwise */
    uint32_t refusal() const noexcept { return refusal_; }
    /** Why it failed: not sent, or its answer not kept.
     * @return the library's negative result (CTEL_ERR_*, MSGIO_ERR_*;
     *         CTEL_ERR_NOMEM when the answer could not be kept); 0
     *         otherwise */
    int32_t error() const noexcept { return error_; }

private:
    friend struct detail::OutcomeAccess;
    Status status_ = Status::cancelled;
    std::optional<Record> record_;
    uint32_t refusal_ = 0;
    int32_t error_ = 0;
};

/** Names one request made through a Session, for Session::Cancel. */
struct Request {
    /** The request's number; 0 names none. */
    uint64_t id = 0;
};

/** How one request is made. */
struct RequestOptions {
    /** How long to wait for the answer once it is sent; 0: the session's
     * Options::timeout. */
    std::chrono::milliseconds timeout{0};
    /** While the session is reconnecting: wait, unsent, until it is back
     * (or gives up), instead of completing as disconnected at once. */
    bool waitForReconnect = false;
};

// ---- The answer table, from the message list -------------------------------

namespace detail {

enum class AnswerKind { one, several, success, none };
enum class Refusal { none, code, progress255 };
enum class AnswerOrigin { protocol, simulator };
enum class UnaskedHow { notice, line, every };

// The position of a slot's parameter (after context); -1 when it has none
// of that name. Only a slot of shape args passes its parameters to its
// callable one for one, so only such a slot has parameters to match.
constexpr int ParamIndex(int index, std::string_view name) {
    if (index < 0 || static_cast<std::size_t>(index) >= slot::kCount ||
        slot::kShapes[static_cast<std::size_t>(index)] != Shape::args)
        return -1;
    return slot::ParameterIndex(static_cast<std::size_t>(index), name);
}

struct AnswerRow {
    std::string_view request;
    std::string_view event;
    int slot;
    AnswerKind kind;
    std::string_view keys;
    Refusal refusal;
    AnswerOrigin origin;
};
inline constexpr AnswerRow kAnswerRows[] = {
#define CTEL_ANSWER(request, event, kind, keys, refusal, origin)          \
    {#request, #event,           slot::IndexOf(#event), AnswerKind::kind, \
     #keys,    Refusal::refusal, AnswerOrigin::origin},
#include "ctel_messages.def"
};

struct PartRow {
    std::string_view request;
    int slot;
    Refusal refusal;
    AnswerOrigin origin;
};
inline constexpr PartRow kPartRows[] = {
#define CTEL_PART(request, event, refusal, origin) \
    {#request, slot::IndexOf(#event), Refusal::refusal, AnswerOrigin::origin},
#include "ctel_messages.def"
    {"", -1, Refusal::none, AnswerOrigin::protocol},  // the end
};

struct ValueRow {
    std::string_view request;
    std::string_view field;
    std::string_view value;
};
inline constexpr ValueRow kValueRows[] = {
#define CTEL_ANSWER_VALUE(request, field, value, origin) {#request, #field, #value},
#include "ctel_messages.def"
    {"", "", ""},  // the end
};

// The parameters of a ctel::Client member, as its CTEL_FUNCTION row
// writes them.
constexpr std::string_view FunctionParams(std::string_view name) {
#define CTEL_FUNCTION(fn, parameters, arguments) \
    if (name == #fn) return #parameters;
#include "ctel_messages.def"
    return "()";
}

struct UnaskedRow {
    int slot;
    UnaskedHow how;
    std::string_view mark;
};
inline constexpr UnaskedRow kUnaskedRows[] = {
#define CTEL_UNASKED(event, how, mark) {slot::IndexOf(#event), UnaskedHow::how, #mark},
#include "ctel_messages.def"
    {-1, UnaskedHow::notice, "none"},  // the end
};

// The requests of the answer table, in its order.
enum class Req : int {
#define CTEL_ANSWER(request, event, kind, keys, refusal, origin) request,
#include "ctel_messages.def"
};

// Where a request's answer can land: place 0 is the answer's (last) slot,
// the others its parts' slots; the keys are the same parameters in each.
inline constexpr int kMaxPlaces = 4;
inline constexpr int kMaxKeys = 2;
struct AnswerRule {
    AnswerKind kind = AnswerKind::none;
    int places = 0;
    int slot[kMaxPlaces] = {};
    Refusal refusal[kMaxPlaces] = {};
    int refusalField[kMaxPlaces] = {};
    int keys = 0;
    int keyField[kMaxPlaces][kMaxKeys] = {};
    // The answer's (place 0's) field that must hold the value, -1 for
    // none; the value, or the request passes it (an echo).
    int valueField = -1;
    int64_t value = 0;
    bool valueFromRequest = false;
};

// Called only where the table is wrong, which stops the compile there.
inline void AnswerTableError(const char *) {}

constexpr int RefusalField(int slot, Refusal r) {
    if (r == Refusal::none) return -1;
    const int f = ParamIndex(slot, r == Refusal::code ? "code" : "progress");
    if (f < 0) AnswerTableError("the refusal names a parameter the slot does not have");
    return f;
}

constexpr AnswerRule MakeRule(Req r) {
    const AnswerRow &row = kAnswerRows[static_cast<int>(r)];
    AnswerRule s;
    s.kind = row.kind;
    const bool noEvent = row.event == "none";
    if ((row.kind == AnswerKind::none) != noEvent || (row.slot < 0) != noEvent)
        AnswerTableError("kind none, and only it, has no answer slot; any other names a slot");
    if (row.slot < 0) return s;
    s.slot[0] = row.slot;
    s.refusal[0] = row.refusal;
    s.places = 1;
    for (const PartRow &p : kPartRows) {
        if (p.request != row.request) continue;
        if (row.kind != AnswerKind::several) AnswerTableError("parts belong to several answers");
        if (s.places == kMaxPlaces) AnswerTableError("too many parts");
        s.slot[s.places] = p.slot;
        s.refusal[s.places] = p.refusal;
        ++s.places;
    }
    if (row.kind == AnswerKind::several && s.places == 1)
        AnswerTableError("a several answer has parts");
    s.keys = slot::ItemCount(row.keys);
    if (s.keys > kMaxKeys) AnswerTableError("too many keys");
    for (int p = 0; p < s.places; ++p) {
        s.refusalField[p] = RefusalField(s.slot[p], s.refusal[p]);
        for (int k = 0; k < s.keys; ++k) {
            s.keyField[p][k] = ParamIndex(s.slot[p], slot::ItemName(row.keys, k));
            if (s.keyField[p][k] < 0) AnswerTableError("a key the slot does not have");
        }
    }
    for (const ValueRow &v : kValueRows) {
        if (v.request != row.request) continue;
        if (s.valueField >= 0) AnswerTableError("one value per request");
        s.valueField = ParamIndex(s.slot[0], v.field);
        if (s.valueField < 0) AnswerTableError("a value in a field the slot does not have");
        if (v.value.front() >= '0' && v.value.front() <= '9') {
            for (char c : v.value) s.value = s.value * 10 + (c - '0');
        } else {
            const std::string_view params = FunctionParams(row.request);
            bool found = false;
            for (int i = 0; i < slot::ItemCount(params); ++i)
                found = found || slot::ItemName(params, i) == v.value;
            if (!found) AnswerTableError("a value named after no parameter of the request");
            s.valueFromRequest = true;
        }
    }
    return s;
}

inline constexpr int kAnswerCount = static_cast<int>(std::size(kAnswerRows));
struct AnswerRules {
    AnswerRule at[kAnswerCount];
};
inline constexpr AnswerRules kRules = [] {
    AnswerRules out{};
    for (int i = 0; i < kAnswerCount; ++i) out.at[i] = MakeRule(static_cast<Req>(i));
    return out;
}();

// Every slot takes the same keys in every request it answers, so one
// request per slot and key values is a place.
constexpr bool CheckAnswerTable() {
    for (const PartRow &p : kPartRows) {
        if (p.request.empty()) break;
        bool found = false;
        for (const AnswerRow &a : kAnswerRows) found = found || a.request == p.request;
        if (!found || p.slot < 0) AnswerTableError("a part of no request, or of no slot");
    }
    for (const AnswerRule &s : kRules.at) {
        for (const AnswerRule &t : kRules.at) {
            for (int p = 0; p < s.places; ++p)
                for (int q = 0; q < t.places; ++q) {
                    if (s.slot[p] != t.slot[q]) continue;
                    if (s.keys != t.keys) AnswerTableError("one slot with different keys");
                    for (int k = 0; k < s.keys; ++k)
                        if (s.keyField[p][k] != t.keyField[q][k])
                            AnswerTableError("one slot with different keys");
                }
        }
    }
    for (const UnaskedRow &u : kUnaskedRows) {
        if (u.slot == -1 && u.mark == "none") break;
        if (u.slot < 0) AnswerTableError("an unasked row of no slot");
        if (u.mark != "none" && ParamIndex(u.slot, u.mark) < 0)
            AnswerTableError("a mark the slot does not have");
    }
    return true;
}
static_assert(CheckAnswerTable(), "the answer rows of ctel_messages.def");

template <Req R>
inline constexpr AnswerRule kRule = kRules.at[static_cast<int>(R)];

// Whether a slot answers any request, and its notice mark.
constexpr bool SlotAnswers(int slot) {
    for (const AnswerRow &a : kAnswerRows)
        if (a.slot == slot) return true;
    for (const PartRow &p : kPartRows)
        if (p.slot == slot) return true;
    return false;
}
constexpr int MarkField(int slot) {
    for (const UnaskedRow &u : kUnaskedRows)
        if (u.slot == slot && u.mark != "none") return ParamIndex(slot, u.mark);
    return -1;
}

// What a record keeps of a callable's argument: lent data as a copy.
template <class P>
struct KeptOf {
    using type = P;
};
template <>
struct KeptOf<const char *> {
    using type = KeptText;
};
template <class T>
struct KeptOf<std::span<const T *const>> {
    using type = KeptRecords<T>;
};
template <class P>
typename KeptOf<P>::type Keep(P arg) {
    if constexpr (std::is_same_v<typename KeptOf<P>::type, P>)
        return arg;
    else
        return typename KeptOf<P>::type(arg);
}
template <class T>
bool KeptWhole(const T &) {
    return true;
}
inline bool KeptWhole(const KeptText &t) { return t.ok(); }
template <class T>
bool KeptWhole(const KeptRecords<T> &r) {
    return r.ok();
}

template <class F>
struct RecordOfCallable;
template <class... P>
struct RecordOfCallable<std::function<void(P...)>> {
    using type = std::tuple<typename KeptOf<P>::type...>;
};
template <int I>
using SlotRecord =
    typename RecordOfCallable<slot::Callable<static_cast<std::size_t>(I), CallableTypes>>::type;

// A request's record: one slot's record, Frames, or nothing.
template <Req R, class Seq>
struct SeveralRecord;
template <Req R, std::size_t... I>
struct SeveralRecord<R, std::index_sequence<I...>> {
    using type = Frames<SlotRecord<kRule<R>.slot[0]>, SlotRecord<kRule<R>.slot[I + 1]>...>;
};
template <Req R, AnswerKind K = kRule<R>.kind>
struct RequestRecordOf {
    using type = SlotRecord<kRule<R>.slot[0]>;
};
template <Req R>
struct RequestRecordOf<R, AnswerKind::several> {
    using type = typename SeveralRecord<
        R, std::make_index_sequence<static_cast<std::size_t>(kRule<R>.places - 1)>>::type;
};
template <Req R>
struct RequestRecordOf<R, AnswerKind::none> {
    using type = std::tuple<>;
};
template <Req R>
using RequestRecord = typename RequestRecordOf<R>::type;

}  // namespace detail

/** The record of each request's answer, by the request's name:
 * ctel::answer::UserListReq is std::tuple<uint16_t, UniqueUserArray>, the
 * arguments of the OnUserList callable. A several answer's record is a
 * Frames; a request without an answer has std::tuple<>. Made from the
 * CTEL_ANSWER rows of ctel_messages.def. */
namespace answer {
#define CTEL_ANSWER(request, event, kind, keys, refusal, origin) \
    using request = detail::RequestRecord<detail::Req::request>;
#include "ctel_messages.def"
}  // namespace answer

// ---- Requests in flight ----------------------------------------------------

namespace detail {

struct OutcomeAccess {
    template <class R>
    static void Set(Outcome<R> &o, Status s, uint32_t refusal, int32_t error) {
        o.status_ = s;
        o.refusal_ = refusal;
        o.error_ = error;
        if (s != Status::answered && s != Status::refused && s != Status::sent) o.record_.reset();
    }
    template <class R>
    static std::optional<R> &Record(Outcome<R> &o) {
        return o.record_;
    }
};

enum class Phase { queued, wire, grace, done };

using SessionTime = std::chrono::steady_clock::time_point;

class SessionEntry {
public:
    SessionEntry() = default;
    virtual ~SessionEntry() = default;
    SessionEntry(const SessionEntry &) = delete;
    SessionEntry &operator=(const SessionEntry &) = delete;

    // Takes the frame of a place while on the wire; true when it ends the
    // answer.
    virtual bool Take(int place, void *record, bool refused, uint32_t value) = 0;
    // Ends without (the rest of) an answer.
    virtual void End(Status status, int32_t error) = 0;
    // Runs the completion. It may destroy the entry: nothing of it is used
    // once the completion runs.
    virtual void Deliver() = 0;

    const AnswerRule *rule = nullptr;
    uint64_t id = 0;
    int64_t keys[kMaxKeys] = {};
    int64_t expected = 0;  // what the answer's value field holds (AnswerRule)
    Phase phase = Phase::queued;
    bool decided = false;    // the outcome is set
    bool delivered = false;  // the completion ran (or runs)
    bool holding = false;    // the entry's places are taken
    bool internal = false;   // the session's own registration
    bool waitForReconnect = false;
    std::chrono::milliseconds timeout{0};
    SessionTime deadline{};  // on the wire: its timeout; in its grace period: the end
    std::function<int32_t(Client &)> send;
    std::list<std::unique_ptr<SessionEntry>>::iterator self;
};

template <Req R>
class TypedEntry final : public SessionEntry {
public:
    using Rec = RequestRecord<R>;
    explicit TypedEntry(std::function<void(Outcome<Rec>)> done) : done_(std::move(done)) {}

    bool Take(int place, void *record, bool refused, uint32_t value) override {
        constexpr AnswerRule s = kRule<R>;
        bool ended = true;
        if constexpr (s.kind == AnswerKind::none) {
            return false;
        } else if constexpr (s.kind == AnswerKind::several) {
            auto &frames = OutcomeAccess::Record(outcome_);
            if (!frames) frames.emplace();
            if (place == 0) {
                frames->last.emplace(std::move(*static_cast<SlotRecord<s.slot[0]> *>(record)));
            } else {
                TakePart(*frames, place, record,
                         std::make_index_sequence<static_cast<std::size_t>(s.places - 1)>{});
                ended = refused;
            }
        } else {
            OutcomeAccess::Record(outcome_).emplace(
                std::move(*static_cast<SlotRecord<s.slot[0]> *>(record)));
        }
        if (ended)
            OutcomeAccess::Set(outcome_, refused ? Status::refused : Status::answered,
                               refused ? value : 0, 0);
        return ended;
    }
    void End(Status status, int32_t error) override {
        if constexpr (kRule<R>.kind == AnswerKind::none)
            if (status == Status::sent) OutcomeAccess::Record(outcome_).emplace();
        OutcomeAccess::Set(outcome_, status, 0, error);
    }
    void Deliver() override {
        // The completion may destroy this entry: it runs from a local,
        // with the outcome moved into its argument before it starts.
        auto done = std::move(done_);
        if (done) done(std::move(outcome_));
    }

private:
    template <class F, std::size_t... I>
    static void TakePart(F &frames, int place, void *record, std::index_sequence<I...>) {
        constexpr AnswerRule s = kRule<R>;
        auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            if (place == static_cast<int>(J) + 1)
                frames.parts.emplace_back(
                    std::in_place_index<J>,
                    std::move(*static_cast<SlotRecord<s.slot[J + 1]> *>(record)));
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }

    std::function<void(Outcome<Rec>)> done_;
    Outcome<Rec> outcome_;
};

template <class P>
int64_t FieldOf(const P &arg) {
    if constexpr (std::is_integral_v<P>)
        return static_cast<int64_t>(arg);
    else
        return 0;
}

// Copies of a request's arguments, for a request that goes out later.
using Text = std::optional<std::string>;
inline Text TextOf(const char *s) { return s == nullptr ? Text() : Text(s); }
inline const char *Ptr(const Text &t) { return t ? t->c_str() : nullptr; }

}  // namespace detail

// ---- The session -----------------------------------------------------------

/** A connection to the daemon on which every request ends: see the top of
 * ctel_session.hpp. Not copyable or movable; one thread uses it, the one
 * that runs its loop. */
class Session {
public:
    /** The clock's time. */
    using TimePoint = std::chrono::steady_clock::time_point;
    /** A completion: runs once with the outcome of its request.
     * @tparam Record the request's record (ctel::answer, by its name) */
    template <class Record>
    using Done = std::function<void(Outcome<Record>)>;

    /** Which loop services the connection. */
    enum class Loop {
        ownList,    /**< a socket list of the session's own; Run() runs it */
        socketList, /**< Options::socketList, run by the caller (or Run()) */
        handle,     /**< no list (ctel_Connect2): the caller polls fd() */
    };

    /** The session's settings. */
    struct Options {
        /** The application id (ctel_Connect). */
        uint32_t appId = 0;
        /** The loop that services the connection. */
        Loop loop = Loop::ownList;
        /** The caller's socket list, for Loop::socketList; stays the
         * caller's. */
        msgio_SocketList *socketList = nullptr;
        /** The timeout of a request that names none. */
        std::chrono::milliseconds timeout{3000};
        /** Whether to connect again after the connection closed (or Open()
         * failed). */
        bool reconnect = true;
        /** The wait before the first attempt; it doubles after each failed
         * one. */
        std::chrono::milliseconds reconnectFirst{50};
        /** The longest wait between attempts. A connection that stayed up
         * this long starts the back-off afresh when it closes. */
        std::chrono::milliseconds reconnectMax{5000};
        /** Whether each wait is drawn between half of it and all of it, so
         * that applications do not all come back at once. */
        bool jitter = true;
        /** The seed of the jitter; 0: taken from the clock. */
        uint32_t seed = 0;
        /** The clock; empty: std::chrono::steady_clock::now. */
        std::function<TimePoint()> clock{};
        /** Runs (from Process()) once the session connected again by
         * itself and registered again: read back what the application
         * shows. */
        std::function<void()> onRestored{};
        /** Runs (from Process()) when the daemon refused to register again
         * after a reconnect, with the answer's code. The connection stays
         * open, unregistered, and the session no longer reconnects. */
        std::function<void(uint16_t code)> onRegistrationRefused{};
        /** Runs inside the connection's service, in the order frames
         * come, for each frame that a request keeps for its answer (a part
         * or the last), with the request and the frame's slot; the
         * completion follows from Process(). For a program that shows
         * every frame in the order it came, answers among the others
         * (ctel does). It must not call the session. */
        std::function<void(Request request, std::size_t slot)> onAnswerFrame{};
    };

    /** Makes a session that is not connected yet; nothing runs.
     * @param options the settings
     * @param handlers the application's callables for every frame that
     *        completes no request */
    explicit Session(Options options, Handlers handlers = {})
        : options_(std::move(options)), client_(Intercepting(std::move(handlers))) {
        if (!options_.clock) options_.clock = [] { return std::chrono::steady_clock::now(); };
        rng_ = options_.seed != 0
                   ? options_.seed
                   : static_cast<uint32_t>(options_.clock().time_since_epoch().count()) | 1u;
    }
    /** Completes every pending request as cancelled (their completions run
     * here, and must not use the session), then closes without OnClosed. */
    ~Session() {
        destroying_ = true;
        for (auto &e : entries_)
            if (!e->decided) {
                e->End(Status::cancelled, 0);
                e->decided = true;
                ready_.push_back(e.get());
            }
        while (!ready_.empty()) DeliverFront();
    }
    /** The callables hold a pointer to this object: it neither copies nor
     * moves. */
    Session(const Session &) = delete;
    /** Not assignable. */
    Session &operator=(const Session &) = delete;

    /** Connects. When that fails and Options::reconnect is set, the session
     * goes on trying as after a close.
     * @return the result of the connect (negative: no daemon, or already
     *         connected) */
    int32_t Open() {
        open_ = true;
        stopped_ = false;
        attempt_ = 0;
        const int32_t r = Connect();
        if (r >= 0) {
            reconnectAt_.reset();
            upSince_ = Now();
        } else if (WillReconnect() && !client_.connected()) {
            Schedule();
        }
        return r;
    }
    /** Closes and stops reconnecting; pending requests complete as
     * disconnected. OnClosed runs before this returns.
     * @return the result of ctel_Close; 0 when there was nothing to close */
    int32_t Close() {
        open_ = false;
        reconnectAt_.reset();
        if (!client_.connected()) {
            Closed();
            return 0;
        }
        return client_.Close();
    }

    /** Whether requests go out now: connected, and registered again after a
     * reconnect.
     * @return true when connected and not restoring */
    bool connected() const noexcept { return client_.connected() && !restoring_; }
    /** Whether the session is on its way back: waiting to connect again,
     * or registering again.
     * @return true while reconnecting */
    bool reconnecting() const noexcept { return reconnectAt_.has_value() || restoring_; }
    /** The requests whose completion has not run yet.
     * @return their number */
    std::size_t pending() const noexcept {
        std::size_t n = 0;
        for (const auto &e : entries_) n += e->delivered ? 0 : 1;
        return n;
    }

    /** When the session next needs Process(): a request's timeout, the end
     * of a grace period, a reconnect, or completions to run.
     * @return milliseconds (rounded up), 0 for now, -1 for nothing planned */
    int32_t TimeoutMs() const {
        if (!ready_.empty() || restoredPending_) return 0;
        if (options_.loop == Loop::handle && client_.connected() &&
            msgio_Pending(client_.handle()) > 0)
            return 0;
        std::optional<TimePoint> next = reconnectAt_;
        for (const auto &e : entries_) {
            if (e->phase == detail::Phase::queued && !e->decided && CanSend(*e)) return 0;
            if ((e->phase == detail::Phase::wire && !e->decided) || (e->decided && e->holding))
                if (!next || e->deadline < *next) next = e->deadline;
        }
        if (!next) return -1;
        const auto left = *next - Now();
        if (left <= TimePoint::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
    }
    /** Runs what is due: with Loop::handle it services the connection
     * first (without waiting); then reconnects, timeouts, the ends of
     * grace periods, requests whose place is free, and completions. Call
     * it after every round of the loop; not from a completion or a
     * callable. */
    void Process() {
        if (options_.loop == Loop::handle && client_.connected()) client_.Run(0);
        RunDue();
    }
    /** One round of a loop of the session's own: waits for the connection
     * at most maxWaitMs and at most TimeoutMs(), services it, then
     * Process(). Without a connection it only waits (Loop::socketList:
     * runs the caller's list).
     * @param maxWaitMs the longest wait; -1: no limit but the session's
     * @return the result of ctel::Client::Run; 0 when not connected */
    int32_t Run(int32_t maxWaitMs) {
        const int32_t own = TimeoutMs();
        int32_t wait = maxWaitMs < 0 ? own : (own < 0 ? maxWaitMs : std::min(own, maxWaitMs));
        int32_t r = 0;
        if (client_.connected() || options_.loop == Loop::socketList) {
            r = client_.Run(wait);
        } else if (wait > 0) {
            ::poll(nullptr, 0, wait);
        }
        RunDue();
        return r;
    }
    /** For Loop::handle: the descriptor to watch; it changes when the
     * session reconnects, so read it every round.
     * @return the descriptor; -1 when not connected */
    int fd() const noexcept {
        const int d = client_.connected() ? msgio_GetFd(client_.handle()) : -1;
        return d < 0 ? -1 : d;
    }
    /** For Loop::handle: the poll events to wait for on fd().
     * @return POLLIN, with POLLOUT while requests wait to be written; 0
     *         when not connected */
    short events() const noexcept {
        const int32_t e = client_.connected() ? msgio_WaitEvents(client_.handle()) : 0;
        return static_cast<short>(e < 0 ? 0 : e);
    }

    /** Gives a request up: it completes as cancelled. One that was sent
     * keeps its place for its grace period. Cancelling twice, or a request
     * that already completed (its completion may not have run yet), does
     * nothing.
     * @param request the request
     * @return true when it was cancelled now */
    bool Cancel(Request request) {
        for (auto &e : entries_)
            if (e->id == request.id && !e->decided) {
                Decide(*e, Status::cancelled);
                return true;
            }
        return false;
    }

    /** The connection, for plain requests and the ctel_* functions.
     * @return the session's client */
    Client &client() noexcept { return client_; }
    /** Replaces the application's callables; not from inside one of them.
     * @param handlers the new callables */
    void SetHandlers(Handlers handlers) { client_.SetHandlers(Intercepting(std::move(handlers))); }

    /** @name Users and registration
     * The requests of @ref users, with their answers (ctel::answer).
     * @{ */
    /** Sends the request of the ctel::Client member of the same name, with
     * the same arguments; done runs once with its outcome. The answer and
     * its keys are the request's CTEL_ANSWER row in ctel_messages.def.
     * RegisterReq's answered user and endpoint are registered again after
     * a reconnect. Pointer arguments are copied.
     * @return the request, for Cancel() */
    Request RegisterReq(uint16_t userId, uint8_t endpoint, Done<answer::RegisterReq> done,
                        RequestOptions options = {}) {
        auto remember = [this, userId, endpoint,
                         done = std::move(done)](Outcome<answer::RegisterReq> o) {
            if (o.status() == Status::answered) registration_ = {userId, endpoint};
            if (done) done(std::move(o));
        };
        return Start<detail::Req::RegisterReq>(
            std::move(remember), options,
            [userId, endpoint](Client &c) { return c.RegisterReq(userId, endpoint); }, userId);
    }
    Request GetProfileReq(uint32_t value, Done<answer::GetProfileReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::GetProfileReq>(
            std::move(done), options, [value](Client &c) { return c.GetProfileReq(value); });
    }
    Request PhonePreferencesReq(uint32_t count, char *const *entries, uint8_t pref1, uint16_t pref2,
                                uint8_t pref3, uint16_t pref4, uint8_t pref5, uint8_t pref6,
                                Done<answer::PhonePreferencesReq> done,
                                RequestOptions options = {}) {
        // The entries as the library reads them: a leading byte, then a
        // string. A count of 0 counts them up to a null; more than 11 are
        // refused before any is read.
        auto copies = std::make_shared<std::vector<std::string>>();
        auto present = std::make_shared<std::vector<bool>>();
        if (entries != nullptr) {
            const uint32_t n = count == 0 ? 12 : (count <= 11 ? count : 0);
            for (uint32_t i = 0; i < n; ++i) {
                if (count == 0 && entries[i] == nullptr) break;
                present->push_back(entries[i] != nullptr);
                copies->push_back(entries[i] == nullptr
                                      ? std::string()
                                      : std::string(1, entries[i][0]) + (entries[i] + 1));
            }
        }
        const bool none = entries == nullptr;
        return Start<detail::Req::PhonePreferencesReq>(std::move(done), options, [=](Client &c) {
            std::vector<char *> p;
            for (std::size_t i = 0; i < copies->size(); ++i)
                p.push_back((*present)[i] ? (*copies)[i].data() : nullptr);
            p.push_back(nullptr);
            return c.PhonePreferencesReq(count, none ? nullptr : p.data(), pref1, pref2, pref3,
                                         pref4, pref5, pref6);
        });
    }
    Request UserCreateReq(const char *name, Done<answer::UserCreateReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::UserCreateReq>(
            std::move(done), options,
            [n = detail::TextOf(name)](Client &c) { return c.UserCreateReq(detail::Ptr(n)); });
    }
    Request UserListReq(Done<answer::UserListReq> done, RequestOptions options = {}) {
        return Start<detail::Req::UserListReq>(std::move(done), options,
                                               [](Client &c) { return c.UserListReq(); });
    }
    Request UserRemoveReq(uint16_t userId, Done<answer::UserRemoveReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::UserRemoveReq>(
            std::move(done), options, [userId](Client &c) { return c.UserRemoveReq(userId); },
            userId);
    }
    Request UserRenameReq(uint16_t userId, const char *name, Done<answer::UserRenameReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::UserRenameReq>(
            std::move(done), options,
            [userId, n = detail::TextOf(name)](Client &c) {
                return c.UserRenameReq(userId, detail::Ptr(n));
            },
            userId);
    }
    Request UserGetNameReq(uint16_t userId, Done<answer::UserGetNameReq> done,
                           RequestOptions options = {}) {
        return Start<detail::Req::UserGetNameReq>(
            std::move(done), options, [userId](Client &c) { return c.UserGetNameReq(userId); },
            userId);
    }
    /** @} */

    /** @name Calls
     * The requests of @ref calls, with their answers (ctel::answer).
     * @{ */
    /** As the ctel::Client member of the same name, through the session
     * (see RegisterReq). DisconnectReq takes the call ids when it is sent.
     * @return the request, for Cancel() */
    Request DialReq(const char *own, uint8_t b3, uint8_t endpoint, const char *dialNumber,
                    uint8_t b6, Done<answer::DialReq> done, RequestOptions options = {}) {
        return Start<detail::Req::DialReq>(
            std::move(done), options,
            [o = detail::TextOf(own), b3, endpoint, d = detail::TextOf(dialNumber), b6](Client &c) {
                return c.DialReq(detail::Ptr(o), b3, endpoint, detail::Ptr(d), b6);
            });
    }
    Request DialReqList(const char *own, uint8_t b3, uint8_t endpoint, uint8_t listIndex,
                        uint16_t entryIndex, Done<answer::DialReqList> done,
                        RequestOptions options = {}) {
        return Start<detail::Req::DialReqList>(
            std::move(done), options,
            [o = detail::TextOf(own), b3, endpoint, listIndex, entryIndex](Client &c) {
                return c.DialReqList(detail::Ptr(o), b3, endpoint, listIndex, entryIndex);
            });
    }
    Request DialReqBook(const char *own, uint8_t b3, uint8_t endpoint, uint8_t book,
                        uint16_t entryId, uint16_t numberIndex, Done<answer::DialReqBook> done,
                        RequestOptions options = {}) {
        return Start<detail::Req::DialReqBook>(
            std::move(done), options,
            [o = detail::TextOf(own), b3, endpoint, book, entryId, numberIndex](Client &c) {
                return c.DialReqBook(detail::Ptr(o), b3, endpoint, book, entryId, numberIndex);
            });
    }
    Request DisconnectReq(int32_t mode, Done<answer::DisconnectReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::DisconnectReq>(
            std::move(done), options, [mode](Client &c) { return c.DisconnectReq(mode); });
    }
    Request ConnectResp(uint16_t w, uint8_t endpoint, uint8_t b, Done<answer::ConnectResp> done,
                        RequestOptions options = {}) {
        return Start<detail::Req::ConnectResp>(
            std::move(done), options,
            [w, endpoint, b](Client &c) { return c.ConnectResp(w, endpoint, b); });
    }
    Request CallProgressReq(uint8_t value, Done<answer::CallProgressReq> done,
                            RequestOptions options = {}) {
        return Start<detail::Req::CallProgressReq>(
            std::move(done), options, [value](Client &c) { return c.CallProgressReq(value); },
            value);
    }
    Request VoiceDataResp(uint16_t w, uint8_t endpoint, uint8_t b, Done<answer::VoiceDataResp> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::VoiceDataResp>(
            std::move(done), options,
            [w, endpoint, b](Client &c) { return c.VoiceDataResp(w, endpoint, b); });
    }
    Request SnoopReq(const char *s1, const char *s2, uint8_t b, Done<answer::SnoopReq> done,
                     RequestOptions options = {}) {
        return Start<detail::Req::SnoopReq>(
            std::move(done), options,
            [t1 = detail::TextOf(s1), t2 = detail::TextOf(s2), b](Client &c) {
                return c.SnoopReq(detail::Ptr(t1), detail::Ptr(t2), b);
            });
    }
    Request HoldReq(Done<answer::HoldReq> done, RequestOptions options = {}) {
        return Start<detail::Req::HoldReq>(std::move(done), options,
                                           [](Client &c) { return c.HoldReq(); });
    }
    Request RetrieveReq(Done<answer::RetrieveReq> done, RequestOptions options = {}) {
        return Start<detail::Req::RetrieveReq>(std::move(done), options,
                                               [](Client &c) { return c.RetrieveReq(); });
    }
    Request ConferenceReq(uint8_t value, Done<answer::ConferenceReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::ConferenceReq>(
            std::move(done), options, [value](Client &c) { return c.ConferenceReq(value); });
    }
    Request TransferReq(Done<answer::TransferReq> done, RequestOptions options = {}) {
        return Start<detail::Req::TransferReq>(std::move(done), options,
                                               [](Client &c) { return c.TransferReq(); });
    }
    Request UserUserReq(uint16_t length, const void *data, Done<answer::UserUserReq> done,
                        RequestOptions options = {}) {
        std::optional<std::vector<uint8_t>> bytes;
        if (data != nullptr) {
            const auto *p = static_cast<const uint8_t *>(data);
            bytes.emplace(p, p + length);
        }
        return Start<detail::Req::UserUserReq>(
            std::move(done), options, [length, bytes = std::move(bytes)](Client &c) {
                return c.UserUserReq(length, bytes ? bytes->data() : nullptr);
            });
    }
    Request UserUserDataReq(const DataStruct *buffer, Done<answer::UserUserDataReq> done,
                            RequestOptions options = {}) {
        // A record of its own with the same indexes, so the library judges
        // it as it would judge the caller's.
        std::shared_ptr<DataStruct> copy;
        if (buffer != nullptr) {
            const uint32_t size = buffer->filledLength;
            copy.reset(DataStructAllocEx(size == 0 ? 1 : size, "ctel_session.hpp", __LINE__),
                       [](DataStruct *d) { DataStructFreeEx(&d, "ctel_session.hpp", __LINE__); });
            if (!copy) return Fail<detail::Req::UserUserDataReq>(std::move(done), CTEL_ERR_NOMEM);
            if (buffer->readOffset <= size && size != 0)
                std::memcpy(copy->data, buffer->data, size);
            copy->readOffset = buffer->readOffset;
            copy->filledLength = buffer->filledLength;
        }
        return Start<detail::Req::UserUserDataReq>(
            std::move(done), options, [copy](Client &c) { return c.UserUserDataReq(copy.get()); });
    }
    Request SignalReq(const char *s1, const char *s2, const char *s3, uint8_t b5, uint8_t b6,
                      uint8_t b7, Done<answer::SignalReq> done, RequestOptions options = {}) {
        return Start<detail::Req::SignalReq>(
            std::move(done), options,
            [t1 = detail::TextOf(s1), t2 = detail::TextOf(s2), t3 = detail::TextOf(s3), b5, b6,
             b7](Client &c) {
                return c.SignalReq(detail::Ptr(t1), detail::Ptr(t2), detail::Ptr(t3), b5, b6, b7);
            });
    }
    /** @} */

    /** @name Call lists
     * The requests of @ref lists, with their answers (ctel::answer). A
     * local list's information (16, 17) is answered before the request
     * call returns; its completion still runs from Process().
     * @{ */
    /** As the ctel::Client member of the same name, through the session
     * (see RegisterReq).
     * @return the request, for Cancel() */
    Request List_InfoReq(int32_t listIndex, Done<answer::List_InfoReq> done,
                         RequestOptions options = {}) {
        return Start<detail::Req::List_InfoReq>(
            std::move(done), options, [listIndex](Client &c) { return c.List_InfoReq(listIndex); },
            listIndex);
    }
    Request List_EntryReq(int32_t listIndex, uint16_t entryIndex, Done<answer::List_EntryReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::List_EntryReq>(
            std::move(done), options,
            [listIndex, entryIndex](Client &c) { return c.List_EntryReq(listIndex, entryIndex); },
            listIndex, entryIndex);
    }
    Request List_ClearReq(int32_t listIndex, Done<answer::List_ClearReq> done,
                          RequestOptions options = {}) {
        return Start<detail::Req::List_ClearReq>(std::move(done), options, [listIndex](Client &c) {
            return c.List_ClearReq(listIndex);
        });
    }
    Request List_RemoveReq(int32_t listIndex, uint16_t entryIndex,
                           Done<answer::List_RemoveReq> done, RequestOptions options = {}) {
        return Start<detail::Req::List_RemoveReq>(
            std::move(done), options,
            [listIndex, entryIndex](Client &c) { return c.List_RemoveReq(listIndex, entryIndex); },
            listIndex, entryIndex);
    }
    Request List_SetFlagsReq(int32_t listIndex, uint16_t entryIndex, uint8_t flags,
                             Done<answer::List_SetFlagsReq> done, RequestOptions options = {}) {
        return Start<detail::Req::List_SetFlagsReq>(
            std::move(done), options, [listIndex, entryIndex, flags](Client &c) {
                return c.List_SetFlagsReq(listIndex, entryIndex, flags);
            });
    }
    /** @} */

    /** @name Service settings
     * The requests of @ref settings, with their answers (ctel::answer).
     * @{ */
    /** As the ctel::Client member of the same name, through the session
     * (see RegisterReq).
     * @return the request, for Cancel() */
    Request TamGetGlobalStatusReq(Done<answer::TamGetGlobalStatusReq> done,
                                  RequestOptions options = {}) {
        return Start<detail::Req::TamGetGlobalStatusReq>(
            std::move(done), options, [](Client &c) { return c.TamGetGlobalStatusReq(); });
    }
    Request NoRingtimeReadReq(uint16_t userId, Done<answer::NoRingtimeReadReq> done,
                              RequestOptions options = {}) {
        return Start<detail::Req::NoRingtimeReadReq>(
            std::move(done), options, [userId](Client &c) { return c.NoRingtimeReadReq(userId); });
    }
    Request NoRingtimeWriteReq(uint16_t userId, uint8_t b, uint16_t w1, uint16_t w2,
                               Done<answer::NoRingtimeWriteReq> done, RequestOptions options = {}) {
        return Start<detail::Req::NoRingtimeWriteReq>(
            std::move(done), options,
            [userId, b, w1, w2](Client &c) { return c.NoRingtimeWriteReq(userId, b, w1, w2); });
    }
    Request Mail_AccountsReq(Done<answer::Mail_AccountsReq> done, RequestOptions options = {}) {
        return Start<detail::Req::Mail_AccountsReq>(std::move(done), options,
                                                    [](Client &c) { return c.Mail_AccountsReq(); });
    }
    Request RSS_ConfigReq(Done<answer::RSS_ConfigReq> done, RequestOptions options = {}) {
        return Start<detail::Req::RSS_ConfigReq>(std::move(done), options,
                                                 [](Client &c) { return c.RSS_ConfigReq(); });
    }
    Request Mail_AddAccountReq(uint8_t account, Done<answer::Mail_AddAccountReq> done,
                               RequestOptions options = {}) {
        return Start<detail::Req::Mail_AddAccountReq>(
            std::move(done), options,
            [account](Client &c) { return c.Mail_AddAccountReq(account); });
    }
    Request Mail_DelAccountReq(uint8_t account, Done<answer::Mail_DelAccountReq> done,
                               RequestOptions options = {}) {
        return Start<detail::Req::Mail_DelAccountReq>(
            std::move(done), options,
            [account](Client &c) { return c.Mail_DelAccountReq(account); });
    }
    Request AlarmClock_ReadReq(Done<answer::AlarmClock_ReadReq> done, RequestOptions options = {}) {
        return Start<detail::Req::AlarmClock_ReadReq>(
            std::move(done), options, [](Client &c) { return c.AlarmClock_ReadReq(); });
    }
    Request AlarmClock_WriteReq(const ctel_AlarmClock &alarm,
                                Done<answer::AlarmClock_WriteReq> done,
                                RequestOptions options = {}) {
        return Start<detail::Req::AlarmClock_WriteReq>(
            std::move(done), options,
            [a = alarm, text = detail::TextOf(alarm.text),
             name = detail::TextOf(alarm.name)](Client &c) mutable {
                ctel_AlarmClock copy = a;
                copy.text = text ? text->data() : nullptr;
                copy.name = name ? name->data() : nullptr;
                return c.AlarmClock_WriteReq(copy);
            });
    }
    Request TamSetMonitorReq(uint32_t value, Done<answer::TamSetMonitorReq> done,
                             RequestOptions options = {}) {
        return Start<detail::Req::TamSetMonitorReq>(
            std::move(done), options, [value](Client &c) { return c.TamSetMonitorReq(value); });
    }
    Request DiversionListReq(Done<answer::DiversionListReq> done, RequestOptions options = {}) {
        return Start<detail::Req::DiversionListReq>(std::move(done), options,
                                                    [](Client &c) { return c.DiversionListReq(); });
    }
    Request DiversionSetReq(uint8_t b1, uint16_t w2, uint8_t b3, const char *s1, const char *s2,
                            const char *s3, uint8_t b4, Done<answer::DiversionSetReq> done,
                            RequestOptions options = {}) {
        return Start<detail::Req::DiversionSetReq>(
            std::move(done), options,
            [b1, w2, b3, t1 = detail::TextOf(s1), t2 = detail::TextOf(s2), t3 = detail::TextOf(s3),
             b4](Client &c) {
                return c.DiversionSetReq(b1, w2, b3, detail::Ptr(t1), detail::Ptr(t2),
                                         detail::Ptr(t3), b4);
            });
    }
    /** @} */

    /** @name Answering machine
     * The requests of @ref tam, with their answers (ctel::answer): the
     * simulator's machine ends every answer with a menu. A command it
     * answers with a text alone (11, recording an announcement; 12 outside
     * a recording; an announcement letter it does not know) times out:
     * send those with client().TAM_SendReq, and take the text in OnText.
     * @{ */
    /** As the ctel::Client member of the same name, through the session
     * (see RegisterReq).
     * @return the request, for Cancel() */
    Request TAM_DialReq(int32_t number, Done<answer::TAM_DialReq> done,
                        RequestOptions options = {}) {
        return Start<detail::Req::TAM_DialReq>(
            std::move(done), options, [number](Client &c) { return c.TAM_DialReq(number); });
    }
    Request TAM_SendReq(uint32_t command, uint32_t arg, Done<answer::TAM_SendReq> done,
                        RequestOptions options = {}) {
        return Start<detail::Req::TAM_SendReq>(std::move(done), options, [command, arg](Client &c) {
            return c.TAM_SendReq(command, arg);
        });
    }
    /** @} */

private:
    using Entry = detail::SessionEntry;
    using Phase = detail::Phase;

    TimePoint Now() const { return options_.clock(); }
    bool WillReconnect() const noexcept { return options_.reconnect && open_ && !stopped_; }

    int32_t Connect() {
        switch (options_.loop) {
            case Loop::socketList: return client_.Connect(options_.appId, options_.socketList);
            case Loop::handle: return client_.Connect2(options_.appId);
            case Loop::ownList: break;
        }
        return client_.Connect(options_.appId);
    }

    // ---- Making and ending requests

    template <detail::Req R, class... K>
    Request Start(Done<detail::RequestRecord<R>> done, const RequestOptions &o,
                  std::function<int32_t(Client &)> send, K... keys) {
        constexpr detail::AnswerRule row = detail::kRule<R>;
        static_assert(sizeof...(K) == static_cast<std::size_t>(row.keys + row.valueFromRequest),
                      "a request passes the keys of its answer row, then the value it echoes");
        if (destroying_) {
            Outcome<detail::RequestRecord<R>> cancelled;
            if (done) done(std::move(cancelled));
            return {};
        }
        auto owned = std::make_unique<detail::TypedEntry<R>>(std::move(done));
        Entry &e = *owned;
        e.rule = &detail::kRule<R>;
        e.id = nextId_++;
        e.timeout = o.timeout.count() > 0 ? o.timeout : options_.timeout;
        e.waitForReconnect = o.waitForReconnect;
        e.send = std::move(send);
        const int64_t given[] = {static_cast<int64_t>(keys)..., 0};
        std::copy(given, given + row.keys, e.keys);
        e.expected = row.valueFromRequest ? given[row.keys] : row.value;
        entries_.push_back(std::move(owned));
        e.self = std::prev(entries_.end());
        const Request made{e.id};
        if (!client_.connected() && !(e.waitForReconnect && WillReconnect()))
            Decide(e, Status::disconnected);
        else if (CanSend(e))
            SendEntry(e);
        return made;
    }
    // A request that cannot be made: it fails with error once it is due to
    // go out.
    template <detail::Req R>
    Request Fail(Done<detail::RequestRecord<R>> done, int32_t error) {
        return Start<R>(std::move(done), RequestOptions{}, [error](Client &) { return error; });
    }

    // Whether e may go out now: connected (its registration goes out while
    // restoring), and its places free and wanted by no earlier request.
    bool CanSend(const Entry &e) const {
        if (!client_.connected() || (restoring_ && !e.internal)) return false;
        bool earlier = true;
        for (const auto &other : entries_) {
            if (other.get() == &e) {
                earlier = false;
                continue;
            }
            const bool waiting = earlier && other->phase == Phase::queued && !other->decided;
            if ((other->holding || waiting) && SharePlace(e, *other)) return false;
        }
        return true;
    }
    static bool SharePlace(const Entry &a, const Entry &b) {
        for (int p = 0; p < a.rule->places; ++p)
            for (int q = 0; q < b.rule->places; ++q) {
                if (a.rule->slot[p] != b.rule->slot[q]) continue;
                bool same = true;
                for (int k = 0; k < a.rule->keys; ++k) same = same && a.keys[k] == b.keys[k];
                if (same) return true;
            }
        return false;
    }

    void SendEntry(Entry &e) {
        e.phase = Phase::wire;
        e.holding = e.rule->places > 0;
        e.deadline = Now() + e.timeout;
        const int32_t r = e.send(client_);
        if (e.decided) return;  // answered inside the call (a local list), or closed
        if (r == MSGIO_ERR_CLOSED || r == MSGIO_ERR_BADHANDLE || r == MSGIO_ERR_FAILED)
            Decide(e, Status::disconnected);  // the close follows
        else if (r < 0)
            Decide(e, Status::failed, r);
        else if (e.rule->kind == detail::AnswerKind::none)
            Decide(e, Status::sent);
    }

    // Sets the outcome and queues the completion. A request that was sent
    // and gave up keeps its places for twice its timeout (its grace
    // period), as does one whose answer has frames still to come.
    void Decide(Entry &e, Status s, int32_t error = 0, bool answerGoesOn = false) {
        e.End(s, error);
        e.decided = true;
        const bool gaveUp = s == Status::timedOut || s == Status::cancelled || answerGoesOn;
        if (e.phase == Phase::wire && e.holding && gaveUp) {
            e.phase = Phase::grace;
            e.deadline = Now() + 2 * e.timeout;
        } else {
            e.holding = false;
            e.phase = Phase::done;
        }
        ready_.push_back(&e);
    }
    void Release(Entry &e) {
        e.holding = false;
        e.phase = Phase::done;
        if (e.delivered) entries_.erase(e.self);
    }

    void DeliverFront() {
        Entry *e = ready_.front();
        ready_.pop_front();
        e->delivered = true;
        std::unique_ptr<Entry> gone;
        if (!e->holding) {
            gone = std::move(*e->self);
            entries_.erase(e->self);
        }
        e->Deliver();  // may release (and so destroy) a holding entry
    }

    // ---- Frames

    // Where a frame of slot I with these parameters lands: the entry that
    // holds the place, and which of its places.
    std::pair<Entry *, int> Holder(int slot, const int64_t *fields) const {
        for (const auto &e : entries_) {
            if (!e->holding) continue;
            for (int p = 0; p < e->rule->places; ++p) {
                if (e->rule->slot[p] != slot) continue;
                bool same = true;
                for (int k = 0; k < e->rule->keys; ++k)
                    same = same && fields[e->rule->keyField[p][k]] == e->keys[k];
                if (same) return {e.get(), p};
            }
        }
        return {nullptr, 0};
    }

    template <int I, class... P>
    void Arrive(const std::function<void(P...)> &app, P... args) {
        const int64_t fields[] = {detail::FieldOf(args)..., 0};
        constexpr int mark = detail::MarkField(I);
        bool notice = false;
        if constexpr (mark >= 0) notice = fields[mark] == -1;
        auto [e, place] = notice ? std::pair<Entry *, int>{nullptr, 0} : Holder(I, fields);
        int64_t value = 0;
        bool refused = false;
        if (e != nullptr) {
            const detail::Refusal how = e->rule->refusal[place];
            if (how != detail::Refusal::none) value = fields[e->rule->refusalField[place]];
            refused = (how == detail::Refusal::code && value != 0) ||
                      (how == detail::Refusal::progress255 && value == 255);
            // Not the value its answer holds: another request's frame, or
            // one the line sent unasked.
            const int field = e->rule->valueField;
            if (place == 0 && field >= 0 && !refused && fields[field] != e->expected) e = nullptr;
        }
        if (e == nullptr) {
            if (app) app(std::move(args)...);
            return;
        }
        if (e->decided) {  // late: its request gave up; the frame is dropped
            if (place == 0 || refused) Release(*e);
            return;
        }
        detail::SlotRecord<I> record{detail::Keep(std::move(args))...};
        const bool whole = std::apply(
            [](const auto &...f) { return (detail::KeptWhole(f) && ... && true); }, record);
        if (!whole) {  // its answer came, but could not be kept
            const bool last = place == 0 || refused;
            if (last) e->holding = false;
            Decide(*e, Status::failed, CTEL_ERR_NOMEM, !last);
            return;
        }
        if (options_.onAnswerFrame)
            options_.onAnswerFrame(Request{e->id}, static_cast<std::size_t>(I));
        if (e->Take(place, &record, refused, static_cast<uint32_t>(value))) {
            e->decided = true;
            e->holding = false;
            e->phase = Phase::done;
            ready_.push_back(e);
        }
    }

    void Closed() {
        restoring_ = false;
        const TimePoint now = Now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            Entry &e = **it;
            ++it;
            if (e.decided) {
                if (e.holding) Release(e);  // no late answer comes on a new connection
            } else if (e.phase == Phase::wire || !(e.waitForReconnect && WillReconnect())) {
                Decide(e, Status::disconnected);
            }
        }
        if (WillReconnect() && !reconnectAt_) {
            if (upSince_ && now - *upSince_ >= options_.reconnectMax) attempt_ = 0;
            upSince_.reset();
            Schedule();
        }
    }

    // ---- Reconnecting

    void Schedule() {
        std::chrono::milliseconds d = options_.reconnectFirst;
        for (unsigned i = 0; i < attempt_ && d < options_.reconnectMax; ++i) d *= 2;
        if (d > options_.reconnectMax) d = options_.reconnectMax;
        ++attempt_;
        if (options_.jitter && d.count() > 1) {
            rng_ ^= rng_ << 13;
            rng_ ^= rng_ >> 17;
            rng_ ^= rng_ << 5;
            const auto half = d.count() / 2;
            d = std::chrono::milliseconds(half +
                                          static_cast<int64_t>(rng_ % (d.count() - half + 1)));
        }
        reconnectAt_ = Now() + d;
    }

    void Reconnect() {
        reconnectAt_.reset();
        if (client_.connected()) return;  // Open() came first
        if (Connect() < 0) {
            Schedule();
            return;
        }
        if (!registration_) {
            Restored();
            return;
        }
        restoring_ = true;
        auto [userId, endpoint] = *registration_;
        auto owned = std::make_unique<detail::TypedEntry<detail::Req::RegisterReq>>(
            [this](Outcome<answer::RegisterReq> o) { Registered(o); });
        Entry &e = *owned;
        e.rule = &detail::kRule<detail::Req::RegisterReq>;
        e.id = nextId_++;
        e.internal = true;
        e.timeout = options_.timeout;
        e.keys[0] = userId;
        e.send = [userId = userId, endpoint = endpoint](Client &c) {
            return c.RegisterReq(userId, endpoint);
        };
        entries_.push_front(std::move(owned));  // before whatever waits for it
        e.self = entries_.begin();
        SendEntry(e);
    }

    void Registered(const Outcome<answer::RegisterReq> &o) {
        if (!restoring_) return;  // closed meanwhile: the back-off goes on
        switch (o.status()) {
            case Status::answered:
                restoring_ = false;
                Restored();
                break;
            case Status::refused:
                restoring_ = false;
                stopped_ = true;
                registration_.reset();
                for (auto &e : entries_)
                    if (!e->decided && e->phase == Phase::queued) Decide(*e, Status::disconnected);
                if (options_.onRegistrationRefused)
                    options_.onRegistrationRefused(static_cast<uint16_t>(o.refusal()));
                break;
            default:  // no answer: try again later
                client_.Close();
                break;
        }
    }

    void Restored() {
        upSince_ = Now();
        restoredPending_ = true;
    }

    // ---- The loop's side

    void RunDue() {
        if (processing_) return;
        processing_ = true;
        TimePoint now = Now();
        if (reconnectAt_ && now >= *reconnectAt_) Reconnect();
        now = Now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            Entry &e = **it;
            ++it;
            if (now < e.deadline) continue;
            if (e.phase == Phase::wire && !e.decided)
                Decide(e, Status::timedOut);
            else if (e.decided && e.holding)
                Release(e);
        }
        for (auto it = entries_.begin(); it != entries_.end() && client_.connected(); ++it)
            if ((*it)->phase == Phase::queued && !(*it)->decided && CanSend(**it)) SendEntry(**it);
        for (std::size_t n = ready_.size(); n > 0 && !ready_.empty(); --n) DeliverFront();
        if (restoredPending_) {
            restoredPending_ = false;
            for (auto it = entries_.begin(); it != entries_.end() && client_.connected(); ++it)
                if ((*it)->phase == Phase::queued && !(*it)->decided && CanSend(**it))
                    SendEntry(**it);
            if (options_.onRestored) options_.onRestored();
        }
        processing_ = false;
    }

    // ---- The callables the client runs

    template <int I, class... P>
    std::function<void(P...)> Wrap(std::function<void(P...)> app) {
        if constexpr (!detail::SlotAnswers(I)) {
            return app;
        } else {
            return [this, app = std::move(app)](P... args) { Arrive<I>(app, std::move(args)...); };
        }
    }

    Handlers Intercepting(Handlers app) {
        Handlers h;
        slot::ForEach([&](auto info) {
            using Slot = decltype(info);
            constexpr auto member = detail::HandlersMember<Slot::index>::pointer;
            if constexpr (Slot::shape == Shape::closed) {
                h.*member = [this, closed = std::move(app.*member)](int32_t why, int32_t error) {
                    if (destroying_) return;
                    Closed();
                    if (closed) closed(why, error);
                };
            } else if constexpr (Slot::shape != Shape::reserved) {
                h.*member = Wrap<static_cast<int>(Slot::index)>(std::move(app.*member));
            }
        });
        return h;
    }

    Options options_;
    std::list<std::unique_ptr<Entry>> entries_;  // in the order they were made
    std::deque<Entry *> ready_;                  // decided, completion not run yet
    uint64_t nextId_ = 1;
    bool open_ = false;
    bool stopped_ = false;    // reconnecting stopped: a refused registration
    bool restoring_ = false;  // connected again, registering again
    bool restoredPending_ = false;
    bool processing_ = false;
    bool destroying_ = false;
    std::optional<TimePoint> reconnectAt_;
    std::optional<TimePoint> upSince_;
    unsigned attempt_ = 0;
    uint32_t rng_ = 1;
    std::optional<std::pair<uint16_t, uint8_t>> registration_;
    Client client_;  // last: destroyed first, closing without OnClosed
};

// Every answer row names a request that ctel::Client sends and the session
// makes.
#define CTEL_ANSWER(request, event, kind, keys, refusal, origin)                      \
    static_assert(std::is_member_function_pointer_v<decltype(&Client::request)> &&    \
                      std::is_member_function_pointer_v<decltype(&Session::request)>, \
                  "a CTEL_ANSWER row names a request of ctel::Client and ctel::Session");
#include "ctel_messages.def"

}  // namespace ctel
