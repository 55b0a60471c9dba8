#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "client/byte_order.h"
#include "common/socket_path.h"

namespace sim {
namespace {

std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

sockaddr_un Address(const std::string &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty()) throw SetupError("the socket path is empty");
    if (libctel::SocketPathTooLong(path)) throw SetupError(libctel::SocketPathTooLongText(path));
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

void MakeParentDirs(const std::string &path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            throw SetupError(Errno("cannot create directory '" + dir + "'"));
    }
}

// A path may be taken over only when nothing is there or when it is a
// socket that nobody listens on any more.
void ClaimPath(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw SetupError(Errno("cannot inspect '" + path + "'"));
    }
    if (!S_ISSOCK(st.st_mode))
        throw SetupError("'" + path + "' exists and is not a socket; refusing to replace it");
    const sockaddr_un a = Address(path);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) throw SetupError(Errno("socket"));
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(probe);
    if (live) throw SetupError("'" + path + "' is in use by a running daemon");
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw SetupError(Errno("cannot remove stale socket '" + path + "'"));
}

}  // namespace

std::string Server::Name(ConnId id) {
    return (id & kControlBit) ? "control connection " + std::to_string(id & ~kControlBit)
                              : "conn " + std::to_string(id);
}

Server::Server(std::string socketPath, std::string controlPath, const Log &log, Limits limits)
    : socketPath_(std::move(socketPath)),
      controlPath_(std::move(controlPath)),
      log_(log),
      limits_(limits) {}

Server::~Server() {
    for (auto &[id, c] : conns_) ::close(c.fd);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        RemovePath(socketPath_, listenInode_);
    }
    if (controlFd_ >= 0) {
        ::close(controlFd_);
        RemovePath(controlPath_, controlInode_);
    }
}

// Removes a socket file only while it is still the one this process bound.
void Server::RemovePath(const std::string &path, ino_t inode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
        ::unlink(path.c_str());
}

int Server::Bind(const std::string &path, ino_t &inode, bool ownerOnly) {
    const sockaddr_un a = Address(path);
    MakeParentDirs(path);
    ClaimPath(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SetupError(Errno("socket"));
    // The socket file is created by bind with the umask's mode; the process
    // has a single thread, so changing the umask around it is safe.
    const mode_t saved = ownerOnly ? ::umask(077) : 0;
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    if (ownerOnly) ::umask(saved);
    if (bound != 0) {
        const std::string e = Errno("cannot bind '" + path + "'");
        ::close(fd);
        throw SetupError(e);
    }
    struct stat st {};
    ::lstat(path.c_str(), &st);
    inode = st.st_ino;
    if (::listen(fd, 16) != 0) {
        const std::string e = Errno("cannot listen on '" + path + "'");
        ::close(fd);
        RemovePath(path, inode);
        throw SetupError(e);
    }
    return fd;
}

void Server::Open() {
    listenFd_ = Bind(socketPath_, listenInode_, false);
    // The control socket can write anything to any client: its owner only.
    controlFd_ = Bind(controlPath_, controlInode_, true);
    log_.Info("listening on " + socketPath_ + ", control on " + controlPath_);
}

void Server::Accept(int listenFd, bool control, AcceptBackoff &backoff, Listener &listener) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (OutOfResources(errno)) {
                backoff.Failed(errno, log_);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                log_.Complain("accept failures", Errno("accept"));
            }
            return;
        }
        backoff.Accepted(log_);
        if (!control && appConns_ >= limits_.maxConnections) {
            ::close(fd);
            log_.Complain("refused connections",
                          "connection refused: " + std::to_string(limits_.maxConnections) +
                              " applications are connected already");
            continue;
        }
        const ConnId id = control ? (kControlBit | nextControlId_++) : nextId_++;
        Conn &c = conns_[id];
        c.fd = fd;
        c.control = control;
        if (control) {
            log_.Info(Name(id) + " opened");
        } else {
            ++appConns_;
            log_.Info(Name(id) + ": opened");
            listener.OnOpen(id);
        }
    }
}

// Small frames are gathered into chunks of a fixed size, so a queue of many
// small notices costs little more than its bytes.
bool Server::Queue(ConnId id, Conn &c, Bytes bytes) {
    constexpr std::size_t kChunk = 4096;
    if (c.dead) return false;
    if (bytes.empty()) return true;
    // A control answer is one line, as long as the state makes it (state
    // --json): it is taken whole while the answers before it are under the
    // bound, so a client that reads gets any answer and one that never
    // reads is still dropped.
    if ((c.control ? c.txBytes : c.txBytes + bytes.size()) > limits_.connQueueBytes) {
        Drop(id, c, "send queue full");
        return false;
    }
    if (!MakeRoom(id, bytes.size())) return false;
    // A queue that holds bytes already met a full socket: POLLOUT sends on.
    const bool waiting = !c.tx.empty();
    c.txBytes += bytes.size();
    queuedBytes_ += bytes.size();
    if (!c.tx.empty() && c.tx.back().size() + bytes.size() <= kChunk) {
        c.tx.back().insert(c.tx.back().end(), bytes.begin(), bytes.end());
    } else if (bytes.size() < kChunk / 2) {
        Bytes &chunk = c.tx.emplace_back();
        chunk.reserve(kChunk);
        chunk.insert(chunk.end(), bytes.begin(), bytes.end());
    } else {
        c.tx.push_back(std::move(bytes));
    }
    if (!waiting) Flush(id, c);
    return !c.dead;
}

// Drops the connections with the most bytes waiting until size more bytes
// fit under the total bound; false when id itself had to go.
bool Server::MakeRoom(ConnId id, std::size_t size) {
    while (queuedBytes_ + size > limits_.maxQueuedBytes) {
        auto slowest = conns_.find(id);
        for (auto it = conns_.begin(); it != conns_.end(); ++it)
            if (!it->second.dead && it->second.txBytes > slowest->second.txBytes) slowest = it;
        Drop(slowest->first, slowest->second,
             "slowest reader with " + std::to_string(slowest->second.txBytes) +
                 " bytes waiting; all queues together would pass " +
                 std::to_string(limits_.maxQueuedBytes) + " bytes");
        if (slowest->first == id) return false;
    }
    return true;
}

void Server::Drop(ConnId id, Conn &c, const std::string &why) {
    log_.Complain("dropped connections", Name(id) + ": " + why + ", dropping the connection");
    Release(c);
}

// Marks a connection for the sweep; what it still had queued goes now.
void Server::Release(Conn &c) {
    c.dead = true;
    queuedBytes_ -= c.txBytes;
    c.txBytes = 0;
    c.txOffset = 0;
    c.tx.clear();
}

bool Server::Send(ConnId id, Bytes bytes) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second.control) return false;
    if (log_.Verbose() && bytes.size() >= kHeaderSize)
        log_.Frame("conn " + std::to_string(id) + " <- " + EventName(bytes[2]) + ": " + Hex(bytes));
    return Queue(id, it->second, std::move(bytes));
}

void Server::Close(ConnId id) {
    auto it = conns_.find(id);
    if (it != conns_.end() && !it->second.control) it->second.dead = true;
}

void Server::Flush(ConnId id, Conn &c) {
    while (!c.tx.empty() && !c.dead) {
        const Bytes &front = c.tx.front();
        const ssize_t n = ::send(c.fd, front.data() + c.txOffset, front.size() - c.txOffset,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            log_.Info(Name(id) + ": " + Errno("send"));
            Release(c);
            return;
        }
        c.txOffset += static_cast<std::size_t>(n);
        c.txBytes -= static_cast<std::size_t>(n);
        queuedBytes_ -= static_cast<std::size_t>(n);
        if (c.txOffset == front.size()) {
            c.tx.pop_front();
            c.txOffset = 0;
        }
    }
}

void Server::ReadFrom(ConnId id, Conn &c, Listener &listener) {
    uint8_t chunk[65536];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        log_.Info(Name(id) + ": " + Errno("recv"));
        Release(c);
        return;
    }
    if (n == 0) {
        Release(c);
        return;
    }
    c.rx.insert(c.rx.end(), chunk, chunk + n);

    if (c.control) {
        ControlLines(id, c, listener);
        return;
    }

    std::size_t pos = 0;
    while (c.rx.size() - pos >= 2 && !c.dead) {
        const uint16_t length = libctel::LoadU16LE(c.rx.data() + pos);
        if (length < kHeaderSize) {
            // A length below the header cannot be skipped: the stream has
            // lost its framing.
            log_.Info("conn " + std::to_string(id) + ": bad frame length " +
                      std::to_string(length) + ", closing the connection");
            Release(c);
            return;
        }
        if (c.rx.size() - pos < length) break;
        const std::span<const uint8_t> frame(c.rx.data() + pos, length);
        if (log_.Verbose())
            log_.Frame("conn " + std::to_string(id) + " -> " + MessageName(frame[2]) + ": " +
                       Hex(frame));
        listener.OnFrame(id, frame);
        pos += length;
    }
    c.rx.erase(c.rx.begin(), c.rx.begin() + static_cast<std::ptrdiff_t>(pos));
}

// The whole lines of a control connection, each answered in order; a line
// answered later holds the ones after it until Answer.
void Server::ControlLines(ConnId id, Conn &c, Listener &listener) {
    std::size_t pos = 0;
    while (!c.waiting) {
        const auto nl = std::find(c.rx.begin() + static_cast<std::ptrdiff_t>(pos), c.rx.end(),
                                  static_cast<uint8_t>('\n'));
        if (nl == c.rx.end()) break;
        std::string line(c.rx.begin() + static_cast<std::ptrdiff_t>(pos), nl);
        pos = static_cast<std::size_t>(nl - c.rx.begin()) + 1;
        if (c.skipLine) {
            c.skipLine = false;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        asking_ = id;
        std::string answer = listener.OnControl(line);
        asking_ = 0;
        if (answer.empty()) {
            c.waiting = true;
            break;
        }
        answer += '\n';
        Queue(id, c, Bytes(answer.begin(), answer.end()));
        if (c.dead) return;
    }
    c.rx.erase(c.rx.begin(), c.rx.begin() + static_cast<std::ptrdiff_t>(pos));
    if (c.rx.size() > kControlLineLimit) {
        if (!c.skipLine) {
            log_.Info(Name(id) + ": line too long, skipped");
            const std::string answer =
                "error line over " + std::to_string(kControlLineLimit) + " bytes\n";
            Queue(id, c, Bytes(answer.begin(), answer.end()));
        }
        c.skipLine = true;
        c.rx.clear();
    }
}

void Server::Answer(ConnId id, const std::string &line) {
    auto it = conns_.find(id);
    if (it == conns_.end() || !it->second.control || it->second.dead) return;
    it->second.waiting = false;
    const std::string answer = line + "\n";
    Queue(id, it->second, Bytes(answer.begin(), answer.end()));
    resumed_.push_back(id);
}

// The lines that waited behind a later answer, once it went out.
void Server::Resume(Listener &listener) {
    while (!resumed_.empty()) {
        const ConnId id = resumed_.back();
        resumed_.pop_back();
        auto it = conns_.find(id);
        if (it != conns_.end() && !it->second.dead && !it->second.waiting)
            ControlLines(id, it->second, listener);
    }
}

bool Server::StallReads(ConnId id, std::chrono::milliseconds ms) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second.control || it->second.dead) return false;
    it->second.stalledUntil = std::chrono::steady_clock::now() + ms;
    return true;
}

void Server::StopListening() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        RemovePath(socketPath_, listenInode_);
        listenFd_ = -1;
    }
    for (auto &[id, c] : conns_)
        if (!c.control) c.dead = true;
}

std::string Server::Listen() {
    if (listenFd_ >= 0) return {};
    try {
        listenFd_ = Bind(socketPath_, listenInode_, false);
    } catch (const SetupError &e) {
        return e.what();
    }
    log_.Info("listening again on " + socketPath_);
    return {};
}

void Server::Sweep(Listener &listener) {
    for (auto it = conns_.begin(); it != conns_.end();) {
        if (!it->second.dead) {
            ++it;
            continue;
        }
        const ConnId id = it->first;
        const bool control = it->second.control;
        queuedBytes_ -= it->second.txBytes;
        if (!control) --appConns_;
        ::close(it->second.fd);
        it = conns_.erase(it);
        if (control) {
            log_.Info(Name(id) + " closed");
        } else {
            log_.Info(Name(id) + ": closed");
            listener.OnClose(id);
        }
    }
}

// The poll timeout: the listener's timer, the next retry of a paused
// listening socket or the next log summary, whichever comes first; -1 for
// none.
int Server::PollTimeout(Listener &listener) const {
    const auto now = AcceptBackoff::Clock::now();
    int timeout = -1;
    for (int t : {listener.TimeoutMs(), listenBackoff_.MsUntilRetry(now),
                  controlBackoff_.MsUntilRetry(now), log_.Summarise(now)})
        if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
    // The end of a stall, rounded up so that it has passed on waking.
    for (const auto &[id, c] : conns_) {
        if (c.stalledUntil <= now) continue;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(c.stalledUntil - now).count();
        const int t = static_cast<int>(std::min<long long>(ms, 60000));
        if (timeout < 0 || t < timeout) timeout = t;
    }
    return timeout;
}

void Server::Run(Listener &listener, int stopFd) {
    std::vector<pollfd> fds;
    std::vector<ConnId> ids;
    std::vector<bool> reading;
    while (!stop_) {
        fds.clear();
        ids.clear();
        reading.clear();
        const auto now = AcceptBackoff::Clock::now();
        // A negative descriptor is skipped by poll: a paused socket stays in
        // its place.
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({listenBackoff_.Watching(now) ? listenFd_ : -1, POLLIN, 0});
        fds.push_back({controlBackoff_.Watching(now) ? controlFd_ : -1, POLLIN, 0});
        for (auto &[id, c] : conns_) {
            // A stalled connection, or a control connection waiting for a
            // later answer, is not read.
            const bool reads = c.control ? !c.waiting : c.stalledUntil <= now;
            fds.push_back(
                {c.fd, static_cast<short>((reads ? POLLIN : 0) | (c.tx.empty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
            reading.push_back(reads);
        }
        const int ready = ::poll(fds.data(), fds.size(), PollTimeout(listener));
        if (ready < 0 && errno != EINTR) {
            log_.Error(Errno("poll"));
            return;
        }
        listener.OnTimer();
        Resume(listener);
        if (ready <= 0) {
            Sweep(listener);
            continue;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) Accept(listenFd_, false, listenBackoff_, listener);
        if (fds[2].revents & POLLIN) Accept(controlFd_, true, controlBackoff_, listener);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto it = conns_.find(ids[i]);
            if (it == conns_.end() || it->second.dead) continue;
            const short ev = fds[i + 3].revents;
            if (ev & POLLOUT) Flush(it->first, it->second);
            if (!reading[i]) {
                // Not read, but a peer that hung up would wake poll at once.
                if (ev & (POLLHUP | POLLERR)) Release(it->second);
            } else if (ev & (POLLIN | POLLHUP | POLLERR)) {
                ReadFrom(it->first, it->second, listener);
            }
        }
        Resume(listener);
        Sweep(listener);
    }
    // Last answers (a control "ok" for quit) go out if the socket takes them.
    for (auto &[id, c] : conns_) Flush(id, c);
}

}  // namespace sim
