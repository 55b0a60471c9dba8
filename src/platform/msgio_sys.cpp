// The system calls of the message-socket library, each one counted.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "msgio_internal.h"
#include "msgio_stats.h"

namespace msgio {
namespace {

std::atomic<uint64_t> g_syscalls{0};

inline void Count() noexcept { g_syscalls.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

ssize_t SysRead(int fd, void *buf, size_t n) noexcept {
    Count();
    return ::read(fd, buf, n);
}

ssize_t SysSend(int fd, const void *buf, size_t n) noexcept {
    for (;;) {
        Count();
        // MSG_NOSIGNAL: a dead peer gives EPIPE, never SIGPIPE.
        const ssize_t r = ::send(fd, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r >= 0 || errno != EINTR) return r;
    }
}

int SysPoll(struct pollfd *fds, unsigned long n, int timeoutMs) noexcept {
    Count();
    return ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
}

int SysSocketUnix() noexcept {
    Count();
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int SysConnect(int fd, const void *addr, unsigned len) noexcept {
    // A non-blocking connect on a local socket completes at once or fails
    // at once (EAGAIN when the listener's backlog is full); it never waits.
    Count();
    return ::connect(fd, static_cast<const sockaddr *>(addr), len);
}

void SysClose(int fd) noexcept {
    Count();
    // Not retried on EINTR: Linux releases the descriptor either way.
    ::close(fd);
}

}  // namespace msgio

extern "C" uint64_t msgio_SyscallCount(void) {
    return msgio::g_syscalls.load(std::memory_order_relaxed);
}
