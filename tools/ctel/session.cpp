/*
 * Runs one connection: it connects, makes requests, drives the library's loop, and turns what
 * comes back into printed events, return values or a CliError with an exit code. A frame that
 * answers a request first gets an empty place in queue_, and unasked events line up behind it.
 * When the request completes, Settle fills its places from the record and Flush shows everything
 * up to the next empty place, which keeps the output in arrival order. Show prints each event and
 * sorts unasked ones into matched_ or backlog_, where the waiting methods look for them.
 */
#include "session.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/socket_path.h"
#include "events.h"

namespace cli {

namespace {

// The handler only sets this flag, as a signal handler may do little else. The loops read it after
// each round.
volatile sig_atomic_t gInterrupted = 0;

void OnSignal(int) { gInterrupted = 1; }

std::string Root() {
    const char *root = std::getenv("TELMUX_ROOT");
    return root != nullptr ? root : "";
}

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, not a negative number, because the loop takes -1 as no limit.
// Fractions are cut off, so less than a millisecond left also counts as over.
int MsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::string SocketPath() {
    std::string root = Root();
    while (!root.empty() && root.back() == '/') root.pop_back();  // as the transport reads it
    // A root of "/tmp/r/" gives "/tmp/r/var/tmp/telmux", and a root of "/" gives the same path as
    // no root.
    return root + "/var/tmp/telmux";
}
std::string StorePath() { return Root() + "/var/lib/telmux/phonebook.db"; }

bool Interrupted() { return gInterrupted != 0; }

void InstallSignalHandlers() {
    // No SA_RESTART: the loop's poll returns at once with EINTR.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

namespace {

ctel::Session::Options SessionOptions(const Options &o,
                                      std::function<void(ctel::Request, std::size_t)> onFrame) {
    ctel::Session::Options s;
    s.appId = o.app;
    s.timeout = std::chrono::milliseconds(o.timeoutMs);
    // A lost daemon ends the run (exit 4): no reconnecting.
    s.reconnect = false;
    s.onAnswerFrame = std::move(onFrame);
    return s;
}

}  // namespace

// Two sets of handlers are built. The replayers_ set turns a frame of a completed record into an
// event in replayed_, for Take to collect; the set given to session_ sends live events to OnEvent.
// Options and printer are held by reference and must outlive this object.
Session::Session(const Options &options, const Printer &printer, const Tracer *tracer)
    : options_(options),
      printer_(printer),
      tracer_(tracer),
      replayers_(EventHandlers([this](Event e) { replayed_ = std::move(e); })),
      session_(SessionOptions(options,
                              [this](ctel::Request r, std::size_t slot) {
                                  // Only the request's id and slot are kept at this point. The
                                  // empty event marks the place until Settle fills or removes it.
                                  queue_.push_back({r.id, slot, std::nullopt});
                              }),
               EventHandlers([this](Event e) { OnEvent(std::move(e)); })) {}

// This body runs before session_ is destroyed, so the flag is already set when closing leads to
// further events or completions, and Show drops them.
Session::~Session() {
    // Our own close is not news; what is pending ends as cancelled, unseen.
    quiet_ = true;
}

void Session::OnEvent(Event e) {
    // Recorded at once, even if the event itself has to queue, so that a waiting loop sees closed_
    // after the round. Lost puts the reason into its message.
    if (e.name == "Closed") {
        closed_ = true;
        closeReason_ = e["reason"].get<std::string>();
        const int err = e["errno"].get<int>();
        if (err != 0) closeReason_ += std::string(", ") + std::strerror(err);
    }
    // Behind the place of an answer that is still to be handed over, an
    // event waits its turn.
    if (queue_.empty())
        Show(std::move(e), false);
    else
        queue_.push_back({0, 0, std::move(e)});
}

void Session::Show(Event e, bool answer) {
    if (quiet_) return;
    // Muted events count too, because Linger and Monitor tell from seen_ whether anything came.
    ++seen_;
    if (!muted_) printer_.Print(e);
    // An answer goes back through Await, so it must not also satisfy a match or stay in the
    // backlog.
    if (answer) return;
    // Only the first accepted event is taken; later ones go to the backlog. Monitor reads neither,
    // so nothing is stored while it runs.
    if (match_ && !matched_ && match_(e))
        matched_ = std::move(e);
    else if (!monitoring_)
        backlog_.push_back(std::move(e));
}

// The slots come in arrival order, so the nth one belongs to the nth frame of the record. Take has
// to read them before Settle removes places.
std::vector<std::size_t> Session::FrameSlots(uint64_t request) const {
    std::vector<std::size_t> slots;
    for (const Shown &s : queue_)
        if (s.request == request) slots.push_back(s.slot);
    return slots;
}

void Session::Settle(const Ending &ending) {
    std::size_t next = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->request != ending.request) {
            ++it;
        } else if (next < ending.frames.size()) {
            // Copied, not moved, because Await still returns the last frame.
            it->event = ending.frames[next++];
            ++it;
        } else {
            // With three places and two frames, the third place goes. Left empty, it would hold
            // back everything queued behind it.
            it = queue_.erase(it);
        }
    }
    Flush();
}

void Session::Flush() {
    // Stops at the first place still without an event, even if later ones are ready.
    while (!queue_.empty() && queue_.front().event) {
        Shown s = std::move(queue_.front());
        queue_.pop_front();
        Show(std::move(*s.event), s.request != 0);
    }
}

void Session::Connect() {
    if (session_.client().connected()) return;
    // A connection that has closed is not opened again; the run ends with kExitClosed.
    if (closed_) Lost();
    // A root too deep for a socket is the caller's to fix, not a missing daemon.
    if (libctel::SocketPathTooLong(SocketPath()))
        throw CliError(kExitUsage, libctel::SocketPathTooLongText(SocketPath()) +
                                       ": choose a shorter --root or TELMUX_ROOT");
    const int32_t r = session_.Open();
    if (r < 0) {
        const std::string root = Root();
        throw CliError(kExitNoDaemon,
                       "cannot connect to telmux at " + SocketPath() + " (" + ErrorName(r) +
                           "): is the daemon running? Start the simulator with: " +
                           (root.empty() ? "" : "TELMUX_ROOT=" + root + " ") + "telmuxd-sim");
    }
}

void Session::Lost() const {
    throw CliError(kExitClosed,
                   "telmux at " + SocketPath() + " closed the connection (" + closeReason_ + ")");
}

void Session::TimedOut(std::string_view awaited) const {
    throw CliError(kExitTimeout, "no answer from telmux at " + SocketPath() + " within " +
                                     std::to_string(options_.timeoutMs) + " ms (waited for " +
                                     std::string(awaited) + ")");
}

void Session::Check(std::string_view what, int32_t result) const {
    if (result >= 0) return;
    // Tested before the result is explained, so that a send failing on a closed connection exits
    // as closed and not as a general failure.
    if (closed_) Lost();
    std::string why;
    switch (result) {
        case CTEL_ERR_NOTFOUND:
            why = " (nothing to act on: no such call on this connection)";
            break;
        case CTEL_ERR_TOOBIG: why = " (too long, or too many entries)"; break;
        case CTEL_ERR_INVALID: why = " (a bad argument)"; break;
        case CTEL_ERR_FORMAT: why = " (no such command)"; break;
        default: break;
    }
    throw CliError(kExitFailure,
                   "cannot send " + std::string(what) + ": " + ErrorName(result) + why);
}

void Session::Round(int maxWaitMs) {
    const int32_t r = session_.Run(maxWaitMs);
    printer_.Check();
    // Looked at before r, so that a signal is reported as an interrupt even if the loop returned
    // an error because of it.
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    if (r < 0) throw CliError(kExitFailure, "the socket loop failed: " + ErrorName(r));
    Flush();
}

Event Session::Await(std::string_view what, const Ending &ending, std::string_view awaited) {
    // The session keeps the request's time: it ends by itself, at the
    // latest after --timeout.
    while (!ending.done) Round(-1);
    switch (ending.status) {
        case ctel::Status::answered:
        case ctel::Status::sent: break;
        case ctel::Status::refused: {
            // The frame that refused is the last that came.
            if (ending.frames.empty()) Refused(what, CodeText("", ending.refusal));
            const Event &e = ending.frames.back();
            // An answer with a numeric progress field is labelled by it, as in "progress 255 (no
            // call to act on)" for CallProgress.
            Refused(what, CodeText(e.name, ending.refusal,
                                   e["progress"].is_number() ? "progress" : "code"));
        }
        // TimedOut and Lost never return, so they need no break. Check returns when the error is
        // not negative, hence the break after it.
        case ctel::Status::timedOut: TimedOut(awaited.empty() ? what : awaited);
        case ctel::Status::disconnected: Lost();
        case ctel::Status::failed: Check(what, ending.error); break;
        case ctel::Status::cancelled: throw CliError(kExitInterrupted, "interrupted");
    }
    return ending.frames.empty() ? Event{} : ending.frames.back();
}

Event Session::AwaitMatch(std::string_view what) {
    // One deadline covers the whole wait: each round gets only the time that is left, so unrelated
    // events cannot prolong it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    while (!matched_) {
        // The loop condition comes first, so an event that matched in the same round as the close
        // is still returned.
        if (closed_) Lost();
        const int left = MsUntil(deadline);
        if (left == 0) TimedOut(what);
        Round(left);
    }
    // With no match set, later events go to the backlog again, where the next Wait can find them.
    match_ = nullptr;
    Event e = std::move(*matched_);
    matched_.reset();
    return e;
}

Event Session::Wait(std::string_view what, const Match &match) {
    // The event may have come already, behind the answer of the last request.
    for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
        if (match(*it)) {
            Event e = std::move(*it);
            // Drops the match and everything before it. With A, B, C stored and B accepted, only C
            // stays for the next Wait.
            backlog_.erase(backlog_.begin(), it + 1);
            return e;
        }
    }
    Connect();
    match_ = match;
    matched_.reset();
    return AwaitMatch(what);
}

Event Session::SendAndWait(std::string_view what, const SendFn &send, const Match &match) {
    Connect();
    // Leaves only events from this send on for a later Wait to find.
    backlog_.clear();
    match_ = match;
    matched_.reset();
    Check(what, send(session_.client()));
    return AwaitMatch(what);
}

void Session::Linger() {
    if (options_.lingerMs <= 0) return;
    // Bounded by --timeout even when events keep coming.
    const auto end = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    for (;;) {
        if (closed_) Lost();
        const uint64_t before = seen_;
        // Each event starts the quiet time anew. With 100 ms to linger, an event at 80 ms moves
        // the end to about 180 ms, but never past the overall end.
        const auto quiet = Clock::now() + std::chrono::milliseconds(options_.lingerMs);
        const auto deadline = quiet < end ? quiet : end;
        while (seen_ == before) {
            const int left = MsUntil(deadline);
            if (left == 0) return;
            Round(left);
            if (closed_) Lost();
        }
    }
}

int Session::Monitor(uint64_t count, int durationMs) {
    Connect();
    monitoring_ = true;
    backlog_.clear();
    // Counting starts here, so events seen earlier in the run do not use up count.
    const uint64_t start = seen_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(durationMs < 0 ? 0 : durationMs);
    while (count == 0 || seen_ - start < count) {
        if (closed_) Lost();
        int wait = -1;
        if (durationMs >= 0) {
            wait = MsUntil(deadline);
            if (wait == 0) break;
        }
        // Calls the loop directly and not through Round, because an interrupt is a normal end here
        // and returns kExitOk, where Round would throw. A closed connection still throws, from
        // Lost.
        const int32_t r = session_.Run(wait);
        printer_.Check();
        if (Interrupted()) break;
        if (r < 0) throw CliError(kExitFailure, "the socket loop failed: " + ErrorName(r));
        Flush();
    }
    return kExitOk;
}

void Session::Register() {
    if (registered_) return;
    RegisterAs(options_.user, options_.endpoint);
}

Event Session::RegisterAs(uint16_t user, uint8_t endpoint) {
    Event e = Request("Register", [&](ctel::Session &c, auto done) {
        return c.RegisterReq(user, endpoint, std::move(done));
    });
    // Reached only if the request was not refused, since Request throws otherwise. It also makes a
    // later Register do nothing.
    registered_ = true;
    return e;
}

Event Session::ReadBack(Event e) {
    Linger();
    // The last event of that name wins; with none in the backlog, the answer passed in is returned
    // unchanged.
    for (const Event &x : backlog_)
        if (x.name == e.name) e = x;
    backlog_.clear();
    return e;
}

void Session::Refused(std::string_view what, const std::string &why) {
    throw CliError(kExitRefused, "telmux refused " + std::string(what) + ": " + why);
}

namespace {

// What the answers' codes mean: the simulator's meanings
// (tools/telmuxd-sim/README.md); a daemon may give others.
struct CodeMeaning {
    std::string_view event;
    int64_t code;
    std::string_view meaning;
};

// Looked up by event and code together, as one number differs between answers: 2 is "empty name"
// for UserCreate but "no free call" for Dial.
constexpr CodeMeaning kCodeMeanings[] = {
    {"Register", 1, "unknown user"},
    {"GetProfile", 1, "unknown user"},
    {"UserCreate", 2, "empty name"},
    {"UserCreate", 3, "no room for another user"},
    {"UserRemove", 1, "unknown user"},
    {"UserRename", 1, "unknown user"},
    {"UserRename", 2, "empty name"},
    {"UserGetName", 1, "unknown user"},
    {"Dial", 1, "no such list entry"},
    {"Dial", 2, "no free call"},
    {"Dial", 3, "empty number"},
    {"NoRingtime", 1, "unknown user"},
    {"NoRingtimeWrite", 1, "unknown user"},
    {"CallProgress", 255, "no call to act on"},
};

}  // namespace

// Dial with code 2 gives "code 2 (no free call)". A pair that is not in the table gives the label
// and number alone, as does the empty event name Await passes when no frame came.
std::string Session::CodeText(const std::string &event, int64_t code, const std::string &label) {
    std::string out = label + " " + std::to_string(code);
    for (const CodeMeaning &m : kCodeMeanings)
        if (m.event == event && m.code == code) return out + " (" + std::string(m.meaning) + ")";
    return out;
}

}  // namespace cli
