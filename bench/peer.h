// What the end-to-end benchmarks share: CPUs to pin the two ends to, the
// daemon's end as a separate process, the reader's CPU time, and medians and
// percentiles of repeated runs. These programs print one JSON object that
// scripts/bench.sh turns into its table.
#pragma once

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"

// Callgrind's client requests, when valgrind's headers are installed: no-ops
// (a few instructions) when the program runs without valgrind.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Pins the calling thread (and what it forks) to one CPU.
inline void Pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) Fatal("sched_setaffinity");
}

// The two CPUs the ends run on: CTEL_BENCH_CPUS="reader,peer" when set,
// otherwise the last two this process may use. Both the same when only one
// is allowed.
struct Cpus {
    int reader = 0;
    int peer = 0;
};

inline Cpus PickCpus() {
    Cpus cpus;
    if (const char *given = std::getenv("CTEL_BENCH_CPUS");
        given != nullptr && std::sscanf(given, "%d,%d", &cpus.reader, &cpus.peer) == 2)
        return cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) Fatal("sched_getaffinity");
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) allowed.push_back(c);
    if (allowed.empty()) Fatal("no CPU");
    cpus.reader = allowed.back();
    cpus.peer = allowed.size() > 1 ? allowed[allowed.size() - 2] : allowed.back();
    return cpus;
}

// CPU time of the calling thread, user and system, in seconds.
inline double ThreadCpuSeconds() {
    rusage u{};
    if (getrusage(RUSAGE_THREAD, &u) != 0) Fatal("getrusage");
    const auto s = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The daemon's end as a process of its own, pinned to cpu: fork, run body
// there (which gets the descriptors the parent handed over), exit. The
// parent's copies of those descriptors are closed. Start() lets body begin
// when body calls WaitForStart() first.
class PeerProcess {
public:
    using Body = std::function<void(PeerProcess &, const std::vector<int> &)>;

    PeerProcess(int cpu, const std::vector<int> &fds, const Body &body) {
        int go[2];
        if (pipe(go) != 0) Fatal("pipe");
        pid_ = fork();
        if (pid_ < 0) Fatal("fork");
        if (pid_ == 0) {
            // Only the handed-over descriptors and the start signal stay
            // open: the peer sees the other end close when this process
            // closes it.
            for (int other = 3; other < 1024; ++other)
                if (other != go[0] && std::find(fds.begin(), fds.end(), other) == fds.end())
                    close(other);
            goRead_ = go[0];
            Pin(cpu);
            body(*this, fds);
            _exit(0);
        }
        close(go[0]);
        for (int fd : fds) close(fd);
        goWrite_ = go[1];
    }
    // The same with one descriptor.
    PeerProcess(int cpu, int fd, const std::function<void(PeerProcess &, int)> &body)
        : PeerProcess(
              cpu, std::vector<int>{fd},
              [&body](PeerProcess &self, const std::vector<int> &fds) { body(self, fds[0]); }) {}
    ~PeerProcess() { Wait(); }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    void Start() {
        const char byte = 1;
        if (write(goWrite_, &byte, 1) != 1) Fatal("start the peer");
    }
    void WaitForStart() {
        char byte = 0;
        if (read(goRead_, &byte, 1) != 1) _exit(3);
    }
    // Waits for the process; false unless it ended with status 0.
    bool Wait() {
        if (goWrite_ >= 0) close(goWrite_);
        goWrite_ = -1;
        if (pid_ <= 0) return ok_;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return ok_;
    }

private:
    pid_t pid_ = -1;
    int goRead_ = -1;
    int goWrite_ = -1;
    bool ok_ = false;
};

// Writes all of bytes on a blocking socket, or ends the (peer) process.
inline void WriteOrExit(int fd, const uint8_t *bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t r = write(fd, bytes, size);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) _exit(4);
        bytes += r;
        size -= static_cast<std::size_t>(r);
    }
}

// Under callgrind, the instructions run between StartCounting() and
// StopCounting(name) are written as one profile named name (scripts/bench.sh
// reads them); a no-op otherwise.
inline void StartCounting() { CALLGRIND_ZERO_STATS; }
inline void StopCounting(const char *name) { CALLGRIND_DUMP_STATS_AT(name); }

// The daemon's end of a round trip: every whole request read from fd is
// answered at once with answer, until the other end closes.
inline void AnswerEach(int fd, const Bytes &answer) {
    uint8_t buffer[4096];
    std::size_t have = 0;
    for (;;) {
        const ssize_t r = read(fd, buffer + have, sizeof buffer - have);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += static_cast<std::size_t>(r);
        const std::size_t at = SliceFrames(buffer, have, [&](const uint8_t *, std::size_t) {
            WriteOrExit(fd, answer.data(), answer.size());
        });
        std::memmove(buffer, buffer + at, have - at);
        have -= at;
    }
    close(fd);
}

// The daemon's end of round trips in a process of its own, pinned to cpu:
// the connection daemon accepts next, each request answered with answer.
class AnsweringPeer : public PeerProcess {
public:
    AnsweringPeer(Daemon &daemon, int cpu, const Bytes &answer)
        : PeerProcess(cpu, Accepted(daemon),
                      [&answer](PeerProcess &, int fd) { AnswerEach(fd, answer); }) {}

private:
    static int Accepted(Daemon &daemon) {
        const int fd = daemon.Accept(false);
        daemon.Release(fd);
        return fd;
    }
};

// telmuxd-sim in a fresh root, pinned to cpu; stopped when this goes.
class Simulator {
public:
    Simulator(const char *program, int cpu) : program_(program), cpu_(cpu) {
        char dir[] = "/tmp/ctel-bench-sim-XXXXXX";
        if (mkdtemp(dir) == nullptr) bench::Fatal("mkdtemp");
        root_ = dir;
        socket_ = root_ + "/var/tmp/telmux";
        setenv("TELMUX_ROOT", dir, 1);
        Spawn();
    }
    ~Simulator() {
        Stop();
        const std::string cleanup = "rm -rf '" + root_ + "'";
        if (std::system(cleanup.c_str()) != 0)
            std::fprintf(stderr, "left %s behind\n", root_.c_str());
        unsetenv("TELMUX_ROOT");
    }
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // `restart` on the control socket: every application connection and
    // the listening socket close, and it listens again at once; returns
    // once it does.
    void Restart() const {
        const int fd = ConnectTo(socket_ + ".ctl");
        const char line[] = "restart\n";
        char answer[64] = {};
        std::size_t have = 0;
        if (fd < 0) bench::Fatal("connect to the control socket");
        WriteOrExit(fd, reinterpret_cast<const uint8_t *>(line), sizeof line - 1);
        for (ssize_t r = 0; have < sizeof answer - 1 && (r = read(fd, answer + have, 1)) != 0;) {
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || answer[have++] == '\n') break;
        }
        close(fd);
        if (std::strcmp(answer, "ok\n") != 0) bench::Fatal("restart telmuxd-sim");
    }
    // A blocking plain connection, or -1.
    int Connect() const { return ConnectTo(socket_); }

private:
    static int ConnectTo(const std::string &path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0) close(fd);
        return -1;
    }

    // Starts the process; returns once it says it listens (--ready-fd).
    void Spawn() {
        int ready[2];
        if (pipe(ready) != 0) bench::Fatal("pipe");
        const std::string fd = std::to_string(ready[1]);
        pid_ = fork();
        if (pid_ < 0) bench::Fatal("fork");
        if (pid_ == 0) {
            close(ready[0]);
            bench::Pin(cpu_);
            execl(program_, program_, "--socket", socket_.c_str(), "--quiet", "--ready-fd",
                  fd.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char line[8] = {};
        std::size_t have = 0;
        for (ssize_t r = 0; have < sizeof line && (r = read(ready[0], line + have, 1)) != 0;) {
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || line[have++] == '\n') break;
        }
        close(ready[0]);
        if (std::strncmp(line, "ready\n", 6) != 0) bench::Fatal("telmuxd-sim did not start");
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    const char *program_;
    int cpu_;
    std::string root_;
    std::string socket_;
    pid_t pid_ = -1;
};

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value below which a share q of the sorted samples lie (nearest rank).
inline double Percentile(const std::vector<double> &sorted, double q) {
    if (sorted.empty()) return 0;
    std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()));
    if (rank >= sorted.size()) rank = sorted.size() - 1;
    return sorted[rank];
}

// Round trips, measured alike by every bench that times them: kWarmUp
// untimed, then kTimed timed (their p50 and p99); or, given a profile
// name, kCounted counted by callgrind under that name.
inline constexpr int kWarmUp = 200;
inline constexpr int kTimed = 5000;
inline constexpr int kCounted = 2000;

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

template <typename RoundTrip>
Percentiles MeasureRoundTrips(const RoundTrip &roundTrip, const char *counted) {
    for (int i = 0; i < kWarmUp; ++i) roundTrip();
    if (counted != nullptr) {
        StartCounting();
        for (int i = 0; i < kCounted; ++i) roundTrip();
        StopCounting(counted);
        return {};
    }
    std::vector<double> us;
    us.reserve(kTimed);
    for (int i = 0; i < kTimed; ++i) {
        const auto t0 = Clock::now();
        roundTrip();
        us.push_back(Seconds(t0, Clock::now()) * 1e6);
    }
    std::sort(us.begin(), us.end());
    return {Percentile(us, 0.50), Percentile(us, 0.99)};
}

// Repetitions: CTEL_BENCH_REPETITIONS, default 5.
inline int Repetitions() {
    const char *given = std::getenv("CTEL_BENCH_REPETITIONS");
    const int n = given != nullptr ? std::atoi(given) : 5;
    return n > 0 ? n : 5;
}

// Collects "name": number pairs and prints them as one JSON object.
class Results {
public:
    void Add(const std::string &name, double value) { items_.emplace_back(name, value); }
    void Print(std::FILE *to) const {
        std::fprintf(to, "{\n");
        for (std::size_t i = 0; i < items_.size(); ++i)
            std::fprintf(to, "  \"%s\": %.9g%s\n", items_[i].first.c_str(), items_[i].second,
                         i + 1 < items_.size() ? "," : "");
        std::fprintf(to, "}\n");
    }

private:
    std::vector<std::pair<std::string, double>> items_;
};

}  // namespace bench
