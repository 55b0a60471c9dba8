// Sockets of the simulated daemon: the listening socket for applications,
// the control socket for tests, one poll() loop, per-connection receive
// buffers cut into frames and send queues bounded one by one and together.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frames.h"
#include "log.h"
#include "server_limits.h"

namespace sim {

using ConnId = uint32_t;

// A setup failure that stops the simulator before it serves (bad path,
// path in use); the message is meant for the user.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the simulator's logic may do with the connections.
class Transport {
public:
    virtual ~Transport() = default;
    // Queues bytes for an application connection, unchanged. False when the
    // connection is gone or its queue would pass its bound (it is then
    // dropped).
    virtual bool Send(ConnId id, Bytes bytes) = 0;
    // Closes an application connection after this round (OnClose follows).
    virtual void Close(ConnId id) = 0;
    // Ends the loop after this round.
    virtual void Stop() = 0;

    // For the test kit (faults.h); a transport without them refuses.
    // Reads nothing from an application connection for ms (its socket
    // fills); 0 reads again. False when there is no such connection.
    virtual bool StallReads(ConnId, std::chrono::milliseconds) { return false; }
    // Closes the listening socket and every application connection (OnClose
    // follows for each); the control socket stays.
    virtual void StopListening() {}
    // Listens again: empty, or why it cannot.
    virtual std::string Listen() { return "this simulator cannot listen again"; }
    // While OnControl runs: the control connection whose line it answers.
    virtual ConnId Asking() const { return 0; }
    // The answer to a control line that OnControl answered with "" (later):
    // it goes out, and that connection's next lines are read again.
    virtual void Answer(ConnId, const std::string &) {}
};

// What the loop reports to the simulator's logic.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void OnOpen(ConnId id) = 0;
    // One whole frame, header included (length at least 4).
    virtual void OnFrame(ConnId id, std::span<const uint8_t> frame) = 0;
    virtual void OnClose(ConnId id) = 0;
    // One line from a control connection (without its newline); returns the
    // answer line (without newline), or "" when the answer comes later
    // (Transport::Answer): until then that connection's lines wait.
    virtual std::string OnControl(std::string_view line) = 0;
    // How long the loop may wait for sockets before OnTimer (-1: no limit).
    virtual int TimeoutMs() { return -1; }
    // Called after every round of the loop.
    virtual void OnTimer() {}
};

class Server : public Transport {
public:
    // Above this a control line is refused and skipped up to its newline.
    static constexpr std::size_t kControlLineLimit = 512 * 1024;
    // Control connections are numbered on their own, apart from the
    // applications' connection numbers.
    static constexpr ConnId kControlBit = 0x80000000u;

    Server(std::string socketPath, std::string controlPath, const Log &log, Limits limits = {});
    ~Server() override;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds both sockets; throws SetupError.
    void Open();
    // Serves until Stop or until stopFd becomes readable.
    void Run(Listener &listener, int stopFd);

    bool Send(ConnId id, Bytes bytes) override;
    void Close(ConnId id) override;
    void Stop() override { stop_ = true; }
    bool StallReads(ConnId id, std::chrono::milliseconds ms) override;
    void StopListening() override;
    std::string Listen() override;
    ConnId Asking() const override { return asking_; }
    void Answer(ConnId id, const std::string &line) override;

private:
    struct Conn {
        int fd = -1;
        bool control = false;
        bool dead = false;
        bool skipLine = false;  // a control line too long, skipped to its end
        bool waiting = false;   // a control line's answer comes later
        std::chrono::steady_clock::time_point stalledUntil{};  // reads nothing before
        Bytes rx;
        std::deque<Bytes> tx;
        std::size_t txOffset = 0;  // bytes of tx.front() already sent
        std::size_t txBytes = 0;   // bytes queued in all
    };

    int Bind(const std::string &path, ino_t &inode, bool ownerOnly);
    void Accept(int listenFd, bool control, AcceptBackoff &backoff, Listener &listener);
    void ReadFrom(ConnId id, Conn &c, Listener &listener);
    void ControlLines(ConnId id, Conn &c, Listener &listener);
    void Resume(Listener &listener);
    void Flush(ConnId id, Conn &c);
    bool Queue(ConnId id, Conn &c, Bytes bytes);
    bool MakeRoom(ConnId id, std::size_t size);
    void Drop(ConnId id, Conn &c, const std::string &why);
    void Release(Conn &c);
    int PollTimeout(Listener &listener) const;
    void Sweep(Listener &listener);
    void RemovePath(const std::string &path, ino_t inode);
    static std::string Name(ConnId id);

    std::string socketPath_, controlPath_;
    const Log &log_;
    Limits limits_;
    AcceptBackoff listenBackoff_{"application socket"}, controlBackoff_{"control socket"};
    std::size_t appConns_ = 0;
    std::size_t queuedBytes_ = 0;  // bytes queued to all connections
    int listenFd_ = -1, controlFd_ = -1;
    ino_t listenInode_ = 0, controlInode_ = 0;
    std::map<ConnId, Conn> conns_;
    ConnId nextId_ = 1;
    ConnId nextControlId_ = 1;
    ConnId asking_ = 0;
    std::vector<ConnId> resumed_;  // answered later: their next lines are due
    bool stop_ = false;
};

}  // namespace sim
