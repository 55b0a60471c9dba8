// Runs the built simulator as a child process in a temporary TELMUX_ROOT and
// talks to it over its sockets, as an application and as a test would.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// "08 00 00 80" -> bytes.
Bytes H(const char *hex);
// A request frame: header (class 0) and payload.
Bytes Req(uint8_t type, const Bytes &payload = {});
// A payload piece: s's bytes, then zeros up to width (width 0: no padding).
Bytes Txt(const std::string &s, std::size_t width = 0);
Bytes Cat(std::initializer_list<Bytes> parts);
// An answer frame built from its payload, for comparisons.
Bytes Answer(uint8_t type, const Bytes &payload, uint8_t cls = 0x80);

// A frame from the simulator read by the message list's names: its header's
// fields (length, type, class), then those of its event's layout, the first
// of each name. Field: a number's value, a text's or data block's length;
// -1 when the frame has no such field.
int64_t Field(const Bytes &frame, std::string_view name);
// The text or data of such a field; empty when the frame has none.
std::string Text(const Bytes &frame, std::string_view name);
// The frame's event by its type: "CallInfo"; "type N" for a type the list
// lacks, "" for no frame.
std::string Message(const Bytes &frame);

// A temporary directory, removed with everything in it.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};

class SimProcess {
public:
    // Starts the simulator under root; with wait, returns once it serves.
    // maxFds, when not 0, is its RLIMIT_NOFILE.
    explicit SimProcess(const std::string &root, std::vector<std::string> args = {},
                        bool wait = true, unsigned maxFds = 0);
    ~SimProcess();

    std::string socketPath() const { return socket_; }
    std::string controlPath() const { return socket_ + ".ctl"; }
    // Sends sig and returns the exit status (-1: did not end in time).
    int Stop(int sig);
    // Waits for the process to end by itself.
    int Wait();
    std::string LogText() const;
    // CPU time (user and system) the process has used so far.
    double CpuSeconds() const;
    // Its peak resident memory (VmHWM).
    std::size_t PeakRssKb() const;

private:
    std::string socket_, log_;
    pid_t pid_ = -1;
};

// One application connection with a raw socket.
class Client {
public:
    explicit Client(const std::string &path);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    // Connects without waiting; nothing when the listening queue is full.
    static std::unique_ptr<Client> TryConnect(const std::string &path);
    void Send(const Bytes &b);
    // The next whole frame; empty when none comes within timeoutMs or the
    // peer closed.
    Bytes Frame(int timeoutMs = 2000);
    // The next n raw bytes.
    Bytes Raw(std::size_t n, int timeoutMs = 2000);
    // Whether the peer closes the connection within timeoutMs; reads and
    // drops whatever arrives before the end.
    bool ClosedByPeer(int timeoutMs = 2000);
    // Whether the peer closes the connection within timeoutMs, without
    // reading what it sent.
    bool HungUp(int timeoutMs = 2000);
    // Sends a register request (user 1, endpoint 5, app) and reads its
    // answer; returns the frames that came before it (the line's calls).
    std::vector<Bytes> Register(uint8_t app, uint16_t userId = 1, uint8_t endpoint = 5);

private:
    explicit Client(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Sends one line to the control socket and returns the answer line.
std::string Control(const std::string &path, const std::string &line);

// `telmuxd-sim ctl ARGS...` run under root (TELMUX_ROOT): its exit status,
// standard output and standard error.
struct CtlRun {
    int status = -1;
    std::string out, err;
};
CtlRun RunCtl(const std::string &root, const std::vector<std::string> &args);

}  // namespace simtest
