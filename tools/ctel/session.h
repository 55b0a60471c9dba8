// One connection to telmux for the commands of one ctel run, on the
// library's ctel::Session: connecting (with a clear message when there is
// no daemon), registering, making a request and turning how it ended into
// the run's output and exit code. The library's session ties each answer
// to its request, keeps its time and judges the refusals the protocol
// defines; what stays here is the tool's own: its messages, the order of
// its output, and the waits for events nobody asked for (answer --wait,
// the answering machine's replies, --linger, monitor).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ctel_session.hpp"
#include "output.h"
#include "replay.h"

namespace cli {

// Exit codes of ctel.
enum Exit : int {
    kExitOk = 0,
    kExitFailure = 1,   // a request refused by the library, a file, the store, output
    kExitNoDaemon = 2,  // no daemon at the socket
    kExitTimeout = 3,   // no answer within the timeout
    kExitClosed = 4,    // the daemon closed the connection
    kExitRefused = 5,   // the daemon's answer reports a failure
    kExitUsage = 64,    // bad usage: unknown command or option, a bad argument
    kExitInterrupted = 130,
};

// A failure that ends ctel with a message on stderr and an exit code.
class CliError : public std::runtime_error {
public:
    CliError(int exitCode, const std::string &message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

enum class TraceMode { kOff, kMasked, kFull };

struct Options {
    uint32_t app = 1;
    uint16_t user = 1;
    uint8_t endpoint = 1;
    int timeoutMs = 3000;
    int lingerMs = 100;
    bool json = false;
    bool bytes = false;  // text arguments go to the wire byte for byte
    TraceMode trace = TraceMode::kOff;
};

// The socket path as the transport resolves it (under TELMUX_ROOT).
std::string SocketPath();
// The phone-book store's path, likewise.
std::string StorePath();

// Set by SIGINT and SIGTERM; the loop wakes up (EINTR) and looks at it.
bool Interrupted();
void InstallSignalHandlers();

class Tracer;

class Session {
public:
    using Match = std::function<bool(const Event &)>;
    using SendFn = std::function<int32_t(ctel::Client &)>;

    // tracer may be null.
    Session(const Options &options, const Printer &printer, const Tracer *tracer);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const Options &options() const { return options_; }
    const Printer &printer() const { return printer_; }
    const Tracer *tracer() const { return tracer_; }

    // Connects once; CliError(kExitNoDaemon) when nobody listens, kExitUsage
    // when the socket path is too long for a local socket.
    void Connect();
    // Registers --user and --endpoint once per session.
    void Register();
    // Registers with explicit values and returns the answer.
    Event RegisterAs(uint16_t user, uint8_t endpoint);

    // Makes a request and runs the loop until it has ended. start(session,
    // done) calls the request's member of ctel::Session with done and
    // returns what it returns. Gives the answer's last frame (an empty
    // Event for a request without an answer); a refusal ends the command
    // with kExitRefused, a timeout with kExitTimeout, a lost connection
    // with kExitClosed, a send the library refused with kExitFailure. what
    // names the request in the messages, awaited its answer in the message
    // of a timeout (default: what).
    template <class Start>
    Event Request(std::string_view what, Start start, std::string_view awaited = {}) {
        Connect();
        backlog_.clear();
        auto ending = std::make_shared<Ending>();
        ending->request =
            start(session_, [this, ending](auto outcome) { Take(*ending, std::move(outcome)); }).id;
        return Await(what, *ending, awaited);
    }
    // A request without an answer: done once it was sent.
    template <class Start>
    void Send(std::string_view what, Start start) {
        Request(what, std::move(start));
    }
    // Sends a request on the plain client and waits for the first event that
    // match accepts, which the session does not tie to it; the wait starts
    // before sending, so events that come during the call count.
    Event SendAndWait(std::string_view what, const SendFn &send, const Match &match);
    // Waits for an event without sending anything; events that came after
    // the last request's answer count.
    Event Wait(std::string_view what, const Match &match);
    // Takes the events that follow until none has come for --linger ms.
    void Linger();
    // Prints every event until interrupted, the connection ends, count
    // events were printed (0: no limit) or durationMs passed (-1: no limit).
    // Returns the exit code.
    int Monitor(uint64_t count, int durationMs);

    // While it lives, events are taken but not printed (a read that only
    // prepares a write).
    class Muted {
    public:
        explicit Muted(Session &s) : s_(s), was_(s.muted_) { s.muted_ = true; }
        ~Muted() { s_.muted_ = was_; }
        Muted(const Muted &) = delete;
        Muted &operator=(const Muted &) = delete;

    private:
        Session &s_;
        bool was_;
    };

    // Sends a write that has no answer, then the read that shows its result,
    // and prints that result once (see ReadBack).
    template <class Write, class Read>
    Event WriteThenRead(std::string_view what, Write write, std::string_view readWhat, Read read) {
        Event e;
        {
            Muted m(*this);
            Send(what, std::move(write));
            e = ReadBack(Request(readWhat, std::move(read)));
        }
        printer_.Print(e);
        return e;
    }

    // Ends the command with kExitRefused: "telmux refused <what>: <why>".
    [[noreturn]] static void Refused(std::string_view what, const std::string &why);
    // "code 1 (unknown user)": the code and its meaning for that answer,
    // where the simulator gives one.
    static std::string CodeText(const std::string &event, int64_t code,
                                const std::string &label = "code");

private:
    // How a request ended, and its answer's frames as events.
    struct Ending {
        uint64_t request = 0;
        bool done = false;
        ctel::Status status = ctel::Status::cancelled;
        uint32_t refusal = 0;
        int32_t error = 0;
        std::vector<Event> frames;  // in the order they came
    };
    // An event to show, in the order frames came: an unasked one, or the
    // place of a frame that a request keeps until its completion runs.
    struct Shown {
        uint64_t request = 0;  // 0: an unasked event
        std::size_t slot = 0;
        std::optional<Event> event;
    };

    // The completion of a request: its outcome, and its record's frames
    // replayed through the tool's printers into the places they came in.
    template <class R>
    void Take(Ending &ending, ctel::Outcome<R> outcome) {
        ending.status = outcome.status();
        ending.refusal = outcome.refusal();
        ending.error = outcome.error();
        const std::vector<std::size_t> slots = FrameSlots(ending.request);
        if (R *record = outcome.record()) {
            ForEachFrame(*record, [&](auto &frame) {
                const std::size_t n = ending.frames.size();
                if (n >= slots.size()) return;
                replayed_.reset();
                ReplayFrame(replayers_, slots[n], std::move(frame));
                if (replayed_) ending.frames.push_back(std::move(*replayed_));
            });
        }
        ending.done = true;
        Settle(ending);
    }
    std::vector<std::size_t> FrameSlots(uint64_t request) const;
    // Puts a completed request's events into their places, drops the
    // places of frames its record did not keep, and shows what is due.
    void Settle(const Ending &ending);
    void Flush();
    // Counts, prints (unless muted) and matches one event in turn.
    void Show(Event e, bool answer);
    // Runs the loop until the request has ended and turns its outcome into
    // an answer or the command's end.
    Event Await(std::string_view what, const Ending &ending, std::string_view awaited);
    // The result of a read that a notice under the same name may have
    // completed first (their frames look alike): the last of that name
    // that came by the end of --linger.
    Event ReadBack(Event e);
    void OnEvent(Event e);
    // Waits, bounded by --timeout, for the event match_ accepts.
    Event AwaitMatch(std::string_view what);
    // One loop round of at most maxWaitMs (-1: as the session needs);
    // CliError on a failed loop or an interrupt.
    void Round(int maxWaitMs);
    [[noreturn]] void Lost() const;
    [[noreturn]] void TimedOut(std::string_view awaited) const;
    void Check(std::string_view what, int32_t result) const;

    const Options &options_;
    const Printer &printer_;
    const Tracer *tracer_;
    bool registered_ = false;
    bool quiet_ = false;
    bool muted_ = false;
    bool monitoring_ = false;
    bool closed_ = false;
    std::string closeReason_;
    Match match_;
    std::optional<Event> matched_;
    std::vector<Event> backlog_;  // events since the last request, unmatched
    uint64_t seen_ = 0;
    std::deque<Shown> queue_;  // events behind a place still to be filled
    std::optional<Event> replayed_;
    ctel::Handlers replayers_;  // the printers, into replayed_
    ctel::Session session_;     // last: its completions still find the rest
};

}  // namespace cli
