// One connection to telmux for the commands of one ctel run: connecting
// (with a clear message when there is no daemon), registering, sending a
// request and waiting, bounded, for the event that answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ctel.hpp"
#include "output.h"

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
    // Registers --user and --endpoint once per session; a non-zero answer
    // code is a refusal.
    void Register();
    // Registers with explicit values and returns the answer.
    Event RegisterAs(uint16_t user, uint8_t endpoint);

    // Sends a request and waits for the first event that match accepts; the
    // wait starts before sending, so answers given during the call count.
    // awaited names that answer in the message of a timeout (default: what).
    Event Request(std::string_view what, const SendFn &send, const Match &match,
                  std::string_view awaited = {});
    // Sends a request that has no answer.
    void Send(std::string_view what, const SendFn &send);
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
    // and prints that result once: a notice of the change, which may come
    // first with the same name, is taken but not printed.
    Event WriteThenRead(std::string_view what, const SendFn &write, std::string_view readWhat,
                        const SendFn &read, const std::string &answer);

    // CliError(kExitRefused) when the event's code field is not 0.
    static void RequireCode0(const Event &e);
    // Ends the command with kExitRefused: "telmux refused <what>: <why>".
    [[noreturn]] static void Refused(std::string_view what, const std::string &why);
    // "code 1 (unknown user)": the code and its meaning for that answer,
    // where the protocol or the simulator gives one.
    static std::string CodeText(const std::string &event, int64_t code,
                                const std::string &label = "code");

private:
    void OnEvent(Event e);
    // One loop round of at most timeoutMs; CliError on a lost connection
    // or an interrupt.
    void Round(int timeoutMs);
    [[noreturn]] void Lost() const;
    void Check(std::string_view what, int32_t result) const;

    const Options &options_;
    const Printer &printer_;
    const Tracer *tracer_;
    ctel::Client client_;
    bool registered_ = false;
    bool quiet_ = false;
    bool muted_ = false;
    bool monitoring_ = false;
    bool closed_ = false;
    std::string closeReason_;
    Match match_;
    std::optional<Event> matched_;
    std::vector<Event> backlog_;  // events since the last match, unmatched
    uint64_t seen_ = 0;
};

}  // namespace cli
