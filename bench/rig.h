// What the benchmarks share: a listening socket where the client looks for
// the daemon, blocks of frames written by that peer, and the frames used.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/hex.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

// Call progress (type 21): one byte of payload, no allocation.
inline Bytes CallProgressFrame() { return libctel::test::Hex("05 00 15 80 07"); }

// Call information (type 20) with both records' texts and the final text set.
inline Bytes CallInfoFrame() {
    return libctel::test::Hex(
        "53 00 14 80 01 02 03 00 01 05 0a 30 33 30 31 32 33 34 35 36 37 11 00 12 00 0e 00 "
        "4d 61 78 20 4d 75 73 74 65 72 6d 61 6e 6e 02 06 0a 30 38 39 31 32 33 34 35 36 37 "
        "21 00 22 00 0c 00 45 72 69 6b 61 20 4d fc 6c 6c 65 72 09 09 48 61 75 70 74 6d 65 "
        "6e fc");
}

// Entry of call list 2 (type 65) with three texts, the time block, the
// entry byte and the entry value.
inline Bytes ListEntryFrame() {
    return libctel::test::Hex("39 00 41 80 07 00 "
                              "0a 30 33 30 31 32 33 34 35 36 37 "
                              "0e 00 4d 61 78 20 4d 75 73 74 65 72 6d 61 6e 6e "
                              "09 48 61 75 70 74 6d 65 6e fc "
                              "18 0b e8 07 0e 1e 3c 00 01 "
                              "02 78 56 34 12");
}

// As many copies of frame as fit in bytes.
inline Bytes Repeat(const Bytes &frame, std::size_t bytes) {
    Bytes block;
    const std::size_t copies = bytes / frame.size();
    block.reserve(copies * frame.size());
    for (std::size_t i = 0; i < copies; ++i) block.insert(block.end(), frame.begin(), frame.end());
    return block;
}

// Hands every whole frame at the front of buffer[0, have) to
// take(frame, size) and returns the bytes they cover. Sizes come from the
// length field; announced lengths below 2 take the 2 length bytes.
template <typename Take>
inline std::size_t SliceFrames(const uint8_t *buffer, std::size_t have, Take &&take) {
    std::size_t at = 0;
    while (have - at >= 2) {
        std::size_t size = buffer[at] | (std::size_t{buffer[at + 1]} << 8);
        if (size < 2) size = 2;
        if (have - at < size) break;
        take(buffer + at, size);
        at += size;
    }
    return at;
}

// Where the hand-written readers hand each frame: what a dispatcher would
// do with it at the least (look at the type), called through a pointer.
struct Tally {
    uint64_t frames = 0;
    uint64_t sum = 0;
};
using FrameSink = void (*)(Tally &tally, const uint8_t *frame, std::size_t size);
inline void TakeFrame(Tally &tally, const uint8_t *frame, std::size_t) {
    ++tally.frames;
    tally.sum += frame[2];
}

// The bare readers' read size.
constexpr std::size_t kReadSize = 64 * 1024;

// Reads of up to 64 KiB into buffer (kReadSize bytes) behind the have
// bytes of an incomplete frame kept from before, the whole frames of each
// handed to sink, until a short read has emptied the socket or a read
// found it empty (EAGAIN). Returns the bytes of an incomplete frame left
// at the front; reads counts the read calls.
inline std::size_t ReadAndSlice(int fd, uint8_t *buffer, std::size_t have, FrameSink sink,
                                Tally &tally, uint64_t &reads) {
    for (;;) {
        const std::size_t room = kReadSize - have;
        const ssize_t r = read(fd, buffer + have, room);
        ++reads;
        if (r <= 0) break;
        have += static_cast<std::size_t>(r);
        const std::size_t at =
            SliceFrames(buffer, have,
                        [&](const uint8_t *frame, std::size_t size) { sink(tally, frame, size); });
        std::memmove(buffer, buffer + at, have - at);
        have -= at;
        if (static_cast<std::size_t>(r) < room) break;  // a short read emptied the socket
    }
    return have;
}

[[noreturn]] inline void Fatal(const char *what) {
    std::perror(what);
    std::exit(2);
}

// The daemon's end: listens on $TELMUX_ROOT/var/tmp/telmux in a fresh
// temporary root and accepts connections. Writes block until the socket has
// taken every byte; the send buffer is raised so that a whole block of
// frames fits before the client reads.
class Daemon {
public:
    Daemon() {
        char dir[] = "/tmp/ctel-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) Fatal("mkdtemp");
        root_ = dir;
        setenv("TELMUX_ROOT", dir, 1);
        mkdir((root_ + "/var").c_str(), 0700);
        mkdir((root_ + "/var/tmp").c_str(), 0700);
        path_ = root_ + "/var/tmp/telmux";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = Address();
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(listener_, 16) != 0)
            Fatal("listen");
    }
    ~Daemon() {
        for (int fd : accepted_) close(fd);
        close(listener_);
        unlink(path_.c_str());
        rmdir((root_ + "/var/tmp").c_str());
        rmdir((root_ + "/var").c_str());
        rmdir(root_.c_str());
        unsetenv("TELMUX_ROOT");
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Takes the connection that is waiting (made before this call). With
    // largeBuffer the send buffer holds a whole block of frames; without,
    // the socket keeps the system's sizes, as a daemon's would.
    int Accept(bool largeBuffer = true) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) Fatal("accept");
        const int size = 4 << 20;
        if (largeBuffer) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        accepted_.push_back(fd);
        return fd;
    }

    // Forgets an accepted descriptor that another process now owns (and
    // that has been closed here).
    void Release(int fd) {
        accepted_.erase(std::remove(accepted_.begin(), accepted_.end(), fd), accepted_.end());
    }

    // A plain non-blocking connection to the listener, for the loops that
    // read the socket themselves.
    int ConnectRaw() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = Address();
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
            Fatal("connect");
        return fd;
    }

    static void WriteAll(int fd, const Bytes &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t r = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) Fatal("send");
            done += static_cast<std::size_t>(r);
        }
    }

    // Reads whatever is there without waiting; the bytes read.
    static std::size_t Drain(int fd) {
        static uint8_t sink[1 << 16];
        std::size_t total = 0;
        for (;;) {
            const ssize_t r = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (r > 0) {
                total += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            return total;
        }
    }

private:
    sockaddr_un Address() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        return addr;
    }

    std::string root_;
    std::string path_;
    int listener_ = -1;
    std::vector<int> accepted_;
};

}  // namespace bench
