// End-to-end tests: the built simulator as a child process in a temporary
// TELMUX_ROOT, applications on the real socket through ctel.hpp, and the
// ctel program run as a child with its output parsed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctel.hpp"

namespace e2e {

// A fresh TELMUX_ROOT for the test, removed afterwards (with the store).
class Root {
public:
    Root();
    ~Root();
    Root(const Root &) = delete;
    Root &operator=(const Root &) = delete;
    const std::string &path() const { return path_; }
    std::string socket() const { return path_ + "/var/tmp/telmux"; }

private:
    std::string path_;
};

// telmuxd-sim under the current TELMUX_ROOT; Start returns once it serves.
class Sim {
public:
    Sim() = default;
    ~Sim();
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;
    // Extra arguments go after --quiet --ready-fd 1. With logPath, the
    // simulator runs --verbose with its log in that file.
    bool Start(std::vector<std::string> args = {}, const std::string &logPath = {});
    // Ends it with sig (SIGKILL: no goodbye) and reaps it.
    void Stop(int sig);
    // Stops it (SIGSTOP) and returns once it is stopped: it reads nothing
    // more, and what is sent to it stays unanswered.
    bool Pause();
    // Waits (at most limitMs) for it to end by itself: its exit status, or
    // -1 (then it is killed).
    int Wait(int limitMs = 10000);
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    bool paused_ = false;
};

// A listener that accepts connections and never answers.
class SilentDaemon {
public:
    explicit SilentDaemon(const std::string &socketPath);
    ~SilentDaemon();
    SilentDaemon(const SilentDaemon &) = delete;
    SilentDaemon &operator=(const SilentDaemon &) = delete;

private:
    int fd_ = -1;
    std::string path_;
};

struct Result {
    int exitCode = -1;  // -1: killed after the time limit
    std::string out, err;
    long ms = 0;  // how long it ran
    // stdout as JSON Lines; a line that is not JSON fails the test.
    std::vector<nlohmann::json> Json() const;
    // The first event of that name, or null.
    nlohmann::json Event(const std::string &name) const;
};

// Every JSON line that a ctel run with --json prints is also kept, one
// file per test, in E2E_JSON_DIR: a later test checks them all against the
// events' JSON Schema.
void KeepJsonLines(const std::string &out);

// Runs ctel with args; it is killed after limitMs.
Result RunCtel(const std::vector<std::string> &args, const std::string &input = "",
               int limitMs = 10000);

// `telmuxd-sim ctl ARGS...`: one control command through the bundled client.
Result RunSimCtl(const std::vector<std::string> &args);

// A ctel (or another program) started in the background, for monitor.
class CtelProcess {
public:
    explicit CtelProcess(const std::vector<std::string> &args, const std::string &input = "",
                         const char *program = CTEL_PROGRAM);
    ~CtelProcess();
    CtelProcess(const CtelProcess &) = delete;
    CtelProcess &operator=(const CtelProcess &) = delete;
    // Waits until stdout holds a line containing text; false on timeout.
    bool WaitForOutput(const std::string &text, int timeoutMs = 3000);
    // Sends sig (0: none) and collects the rest of the output and the exit.
    Result Finish(int sig, int timeoutMs = 3000);

private:
    void Drain(int timeoutMs);
    std::vector<std::string> args_;
    bool ctel_;  // a ctel program: its JSON lines are kept (the simulator's are not events)
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    Result r_;
};

// Applications on one socket list, serviced by one loop.
class Loop {
public:
    Loop() : list_(msgio_SocketList_New()) {}
    ~Loop() { msgio_SocketList_Free(list_); }
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;
    msgio_SocketList *list() const { return list_; }
    // Runs the loop until pred holds; false after timeoutMs.
    bool RunUntil(const std::function<bool()> &pred, int timeoutMs = 3000);
    // Runs the loop for ms, whatever comes.
    void RunFor(int ms);

private:
    msgio_SocketList *list_;
};

// One application: a client, its handlers and what they saw, one line per
// event ("UserCreate -1 code=4 Zoe").
struct App {
    ctel::Handlers h;
    ctel::Client client;
    std::vector<std::string> log;
    bool closed = false;
    int32_t closeReason = -1;

    // Installs h (plus OnClosed) and connects to the loop's list.
    int32_t Connect(Loop &loop, uint32_t appId);
    bool Saw(const std::string &prefix) const;
    std::size_t Count(const std::string &prefix) const;
};

// "Fr\xFCh"-style Latin-1 from the wire as it is (no conversion).
inline std::string Str(const char *s) { return s != nullptr ? s : "(null)"; }

}  // namespace e2e
