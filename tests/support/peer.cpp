/*
 * Plays the daemon's end of a local stream socket for a test, one connection at a time. The
 * constructor sets up the directory and the environment before it listens; Accept then fills
 * conn_, which the read and write methods share and CloseConnection resets to -1. Reads wait in
 * poll against a deadline and then receive without blocking, so signals and early wake-ups do not
 * stretch the timeout. Failures in setup abort the program, while a lost connection comes back as
 * false or as short data.
 */
#include "peer.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace libctel::test {
namespace {

[[noreturn]] void Fatal(const char *what) {
    std::perror(what);
    std::abort();
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped because poll takes a negative timeout as no limit; with 0 it still reports what is
    // ready already.
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for events on fd; the poll's revents, 0 on timeout.
short WaitFor(int fd, short events, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        struct pollfd p = {fd, events, 0};
        // An interrupted poll starts again with the time left, not with the whole timeout.
        const int r = ::poll(&p, 1, MsLeft(deadline));
        // POLLHUP and POLLERR can be set here without being asked for, so a non-zero result may
        // also mean the end of the connection, which the readers learn from recv.
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        if (errno != EINTR) Fatal("peer poll");
    }
}

}  // namespace

Peer::Peer() {
    if (const char *old = std::getenv("TELMUX_ROOT")) {
        // Copied now, since the setenv below may invalidate the string getenv returned.
        hadRoot_ = true;
        oldRoot_ = old;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "ctel-peer-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (::mkdtemp(tmpl.data()) == nullptr) Fatal("mkdtemp");
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/var/tmp");
    ::setenv("TELMUX_ROOT", root_.c_str(), 1);
    Listen();
}

void Peer::Listen() {
    if (listener_ >= 0) return;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) Fatal("peer socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = SocketPath();
    if (path.size() >= sizeof addr.sun_path) Fatal("peer socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0)
        Fatal("peer bind");
    if (::listen(listener_, 128) < 0) Fatal("peer listen");
}

Peer::~Peer() {
    CloseConnection();
    StopListening();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    if (hadRoot_)
        ::setenv("TELMUX_ROOT", oldRoot_.c_str(), 1);
    else
        ::unsetenv("TELMUX_ROOT");
}

std::string Peer::SocketPath() const { return root_ + "/var/tmp/telmux"; }

bool Peer::Accept(int timeoutMs) {
    if (listener_ < 0) return false;
    if (WaitFor(listener_, POLLIN, timeoutMs) == 0) return false;
    // The former connection is dropped only once a new one is pending; a timeout leaves it open.
    CloseConnection();
    do {
        conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (conn_ < 0 && errno == EINTR);
    return conn_ >= 0;
}

void Peer::StopListening() {
    if (listener_ < 0) return;
    ::close(listener_);
    listener_ = -1;
    ::unlink(SocketPath().c_str());
}

bool Peer::WriteBytes(const std::vector<uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test program.
        const ssize_t r = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

std::vector<uint8_t> Peer::ReadExactly(std::size_t n, int timeoutMs) {
    std::vector<uint8_t> out;
    out.reserve(n);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t chunk[65536];
    while (out.size() < n && conn_ >= 0) {
        if (WaitFor(conn_, POLLIN, MsLeft(deadline)) == 0) break;
        // Asks for no more than is missing, so that bytes of the next frame stay in the socket.
        const std::size_t want = std::min(sizeof chunk, n - out.size());
        const ssize_t r = ::recv(conn_, chunk, want, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;
        out.insert(out.end(), chunk, chunk + r);
    }
    return out;
}

std::vector<uint8_t> Peer::ReadFrame(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> frame = ReadExactly(2, timeoutMs);
    if (frame.size() != 2) return {};
    // Low byte first, and the length counts its own two bytes: 05 00 means 5, so 3 more are read.
    const std::size_t length = frame[0] | (std::size_t{frame[1]} << 8);
    if (length > 2) {
        // The rest gets only the time the length field left over, so both reads keep to one
        // timeout.
        const std::vector<uint8_t> rest = ReadExactly(length - 2, MsLeft(deadline));
        if (rest.size() != length - 2) return {};
        frame.insert(frame.end(), rest.begin(), rest.end());
    }
    return frame;
}

std::vector<uint8_t> Peer::ReadSome(std::size_t max, int timeoutMs) {
    std::vector<uint8_t> out(max);
    if (conn_ < 0 || WaitFor(conn_, POLLIN, timeoutMs) == 0) return {};
    ssize_t r;
    do {
        r = ::recv(conn_, out.data(), max, MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    out.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return out;
}

// A close wakes poll as well and so breaks the silence; without a connection the answer is false.
bool Peer::ExpectSilence(int ms) { return conn_ >= 0 && WaitFor(conn_, POLLIN, ms) == 0; }

bool Peer::WaitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t chunk[4096];
    while (conn_ >= 0) {
        if (WaitFor(conn_, POLLIN, MsLeft(deadline)) == 0) return false;
        const ssize_t r = ::recv(conn_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (r == 0) return true;
        // A reset connection counts as closed, just like an orderly end.
        if (r < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
    return false;
}

void Peer::CloseConnection() {
    if (conn_ < 0) return;
    ::close(conn_);
    conn_ = -1;
}

}  // namespace libctel::test
