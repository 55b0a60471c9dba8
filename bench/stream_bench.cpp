// End to end, one write per frame: a peer process writes a stream of events
// the way the daemon does, one frame per write() call on a local socket
// with the system's buffer sizes, and this process reads them:
//
//   bare   the floor: poll(), then reads of up to 64 KiB until a short read,
//          frames sliced out of the buffer and handed to a function by
//          pointer (what any event loop reading this socket costs)
//   ctel   the library: msgio_SocketList_Run -> ReadHandler -> decoder ->
//          a handler that counts
//
// The stream is 7 call-progress : 2 list-entry : 1 call-info frames (23
// bytes on average). Two speeds:
//   full   the peer writes as fast as it can; frames/s and the reader's CPU
//          time per frame (getrusage, user + system)
//   rate   1,000 events per second to each reader; the reader's CPU time
//          per event. The readers run at once, each on a thread of the
//          reader's CPU, and the peer writes each event to all: they meet
//          the same load on the machine at the same moments. A third
//          reader joins them, the transport alone (the library's loop and
//          receive calls, frames handed to the bare reader's function).
// each with the peer and the readers pinned to different CPUs and to the
// same CPU; and the reader's system calls per frame. Full speed runs
// 3 x CTEL_BENCH_REPETITIONS times (default 5) a reader, bare and ctel
// taking turns; the rate CTEL_BENCH_REPETITIONS times one second. The
// figures are medians. Output: one JSON object. An argument runs only the
// cases whose names start with it.
//
// "instructions" runs, instead, the bare reader and the library each over
// 2,000 events of the stream for callgrind, each counted as a profile of its
// own (bench::StartCounting; scripts/bench.sh runs the program under
// callgrind and divides by the count printed). The peer writes a frame only
// once the reader has read the one before, so every event is one round of
// the reader's loop, as at 1,000 events per second, however slowly
// callgrind runs.
//
// The program links the production libraries, as applications do.
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <latch>
#include <thread>

#include "ctel.h"
#include "handlers.h"
#include "msgio.h"
#include "msgio_stats.h"
#include "peer.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::Daemon;

constexpr uint64_t kFullFrames = 100'000;
constexpr uint64_t kRateEvents = 1'000;      // a second a run
constexpr long kRateIntervalNs = 1'000'000;  // 1,000 events per second
constexpr uint64_t kCountedEvents = 2'000;
constexpr uint64_t kCountedWarmUp = 200;
constexpr long kLockstep = -1;  // a pace: each frame once the one before is read

// One cycle of the stream: 7 call progress, 2 list entries, 1 call info.
struct Stream {
    std::vector<Bytes> frames;
    std::size_t bytes = 0;
};

Stream MixedStream() {
    const Bytes p = bench::CallProgressFrame(), l = bench::ListEntryFrame(),
                c = bench::CallInfoFrame();
    Stream s;
    s.frames = {p, p, l, p, p, c, p, p, l, p};
    for (const Bytes &f : s.frames) s.bytes += f.size();
    return s;
}

// Sleeps until the next tick of intervalNs after next (which it advances).
void SleepUntilNext(timespec &next, long intervalNs) {
    next.tv_nsec += intervalNs;
    while (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
}

// Until the reader has read every byte written to fd (SIOCOUTQ: on a local
// socket, the bytes the other end has not read yet).
void WaitUntilRead(int fd) {
    int unread = 0;
    while (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > 0) {
        const timespec pause{0, 20'000};
        nanosleep(&pause, nullptr);
    }
}

// The peer: frames one per write() on every one of fds in turn, the turn
// starting one descriptor later with every frame so that each reader is
// woken first, second, ... equally often; as fast as the sockets take them,
// once every intervalNs, or in kLockstep with the reader; then closes.
void WriteStream(bench::PeerProcess &self, const std::vector<int> &fds, const Stream &stream,
                 uint64_t frames, long intervalNs) {
    self.WaitForStart();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint64_t i = 0; i < frames; ++i) {
        if (intervalNs > 0) SleepUntilNext(next, intervalNs);
        const Bytes &f = stream.frames[i % stream.frames.size()];
        for (std::size_t k = 0; k < fds.size(); ++k) {
            bench::WriteOrExit(fds[(i + k) % fds.size()], f.data(), f.size());
            if (intervalNs == kLockstep) WaitUntilRead(fds[(i + k) % fds.size()]);
        }
    }
    for (int fd : fds) close(fd);
}

struct Sample {
    double seconds = 0;   // from the start to the last frame handed out
    double cpu = 0;       // the reader's CPU time over the same span
    double syscalls = 0;  // the reader's system calls over the same span
};

// Where a reader starts: called once its clocks are read, right before
// it waits for the first frame.
using Started = std::function<void()>;

// The floor: poll(), then 64 KiB reads until a short read.
class BareReader {
public:
    explicit BareReader(Daemon &daemon) : fd_(daemon.ConnectRaw()) {}
    ~BareReader() { close(fd_); }
    BareReader(const BareReader &) = delete;
    BareReader &operator=(const BareReader &) = delete;

    Sample Read(uint64_t frames, const Started &started) {
        static thread_local uint8_t buffer[bench::kReadSize];
        volatile bench::FrameSink sink = bench::TakeFrame;
        bench::Tally tally;
        std::size_t have = 0;
        uint64_t polls = 0, reads = 0;
        const double cpu0 = bench::ThreadCpuSeconds();
        const auto t0 = Clock::now();
        started();
        while (tally.frames < frames) {
            pollfd p{fd_, POLLIN, 0};
            ++polls;
            if (poll(&p, 1, 5000) <= 0) bench::Fatal("bare reader: no frames");
            have = bench::ReadAndSlice(fd_, buffer, have, sink, tally, reads);
        }
        const auto t1 = Clock::now();
        const double cpu1 = bench::ThreadCpuSeconds();
        if (tally.frames != frames) bench::Fatal("bare reader: frames lost");
        return {bench::Seconds(t0, t1), cpu1 - cpu0, static_cast<double>(polls + reads)};
    }

private:
    const int fd_;
};

// The library: a client in the caller's socket list, its handlers counting.
class LibraryReader {
public:
    explicit LibraryReader(Daemon &) {
        if (list_ == nullptr || ctel_Connect(&client_, list_, 0x42, &received_, &handlers_) < 0)
            bench::Fatal("ctel_Connect");
    }
    ~LibraryReader() { msgio_SocketList_Free(list_); }
    LibraryReader(const LibraryReader &) = delete;
    LibraryReader &operator=(const LibraryReader &) = delete;

    // The system calls are msgio's, counted for the whole process: they
    // are this reader's while no other reader uses msgio.
    Sample Read(uint64_t frames, const Started &started) {
        const uint64_t syscalls0 = msgio_SyscallCount();
        const double cpu0 = bench::ThreadCpuSeconds();
        const auto t0 = Clock::now();
        const uint64_t until = received_.frames + frames;
        started();
        while (received_.frames < until) {
            if (msgio_SocketList_Run(list_, 5000) <= 0 || received_.errors != 0)
                bench::Fatal("library: frames not decoded, or reported as errors");
        }
        const auto t1 = Clock::now();
        const double cpu1 = bench::ThreadCpuSeconds();
        const uint64_t syscalls1 = msgio_SyscallCount();
        if (received_.frames != until) bench::Fatal("library: frames lost");
        return {bench::Seconds(t0, t1), cpu1 - cpu0, static_cast<double>(syscalls1 - syscalls0)};
    }

private:
    const ctel_Handlers handlers_ = bench::CountingHandlers();
    bench::Received received_;
    msgio_SocketList *list_ = msgio_SocketList_New();
    ctel_Client *client_ = nullptr;
};

// The transport alone: the same socket list and receive calls as the
// library, each frame handed to the bare reader's function instead of a
// decoder. Between the bare reader and the library it shows what the
// transport's loop costs and what the library's own read pass adds.
class TransportReader {
public:
    explicit TransportReader(Daemon &) {
        if (list_ == nullptr || DataStructInitAllocEx(&frame_, 1u << 16, "bench", __LINE__) < 0 ||
            msgio_ConnectLocal("/var/tmp/telmux", MSGIO_MODE_LENGTH16LE, &handle_, this, OnRead,
                               nullptr) < 0 ||
            msgio_SocketList_Add(list_, handle_) < 0)
            bench::Fatal("msgio_ConnectLocal");
    }
    ~TransportReader() {
        msgio_SocketList_Free(list_);
        std::free(frame_.data);
    }
    TransportReader(const TransportReader &) = delete;
    TransportReader &operator=(const TransportReader &) = delete;

    Sample Read(uint64_t frames, const Started &started) {
        const double cpu0 = bench::ThreadCpuSeconds();
        const auto t0 = Clock::now();
        started();
        while (tally_.frames < frames) {
            if (msgio_SocketList_Run(list_, 5000) <= 0) bench::Fatal("transport: no frames");
        }
        const auto t1 = Clock::now();
        const double cpu1 = bench::ThreadCpuSeconds();
        if (tally_.frames != frames) bench::Fatal("transport: frames lost");
        return {bench::Seconds(t0, t1), cpu1 - cpu0, 0};
    }

private:
    // Every whole frame the transport has: announced, then taken (the
    // buffer holds any frame), then handed on.
    static int32_t OnRead(msgio_Handle handle, void *arg) {
        auto &self = *static_cast<TransportReader *>(arg);
        for (;;) {
            uint8_t length[2];
            int32_t count = 2;
            int32_t r = msgio_RecvEx(handle, 2, length, &count);
            if (r != 0 || count != 2) {
                if (r == 0) continue;
                return 0;
            }
            r = msgio_RecvExData(handle, 0, &self.frame_);
            if (r != 2) {
                if (r == 0) continue;
                return 0;
            }
            self.sink_(self.tally_, self.frame_.data, self.frame_.filledLength);
        }
    }

    msgio_SocketList *list_ = msgio_SocketList_New();
    msgio_Handle handle_ = -1;
    DataStruct frame_{};
    volatile bench::FrameSink sink_ = bench::TakeFrame;
    bench::Tally tally_;
};

// The daemon's end of the connection a reader has just made.
int TakePeerEnd(Daemon &daemon) {
    const int fd = daemon.Accept(false);
    daemon.Release(fd);
    return fd;
}

// One reader alone against the peer.
template <typename Reader>
Sample RunAlone(const bench::Cpus &cpus, const Stream &stream, uint64_t frames) {
    Daemon daemon;
    Reader reader(daemon);
    bench::PeerProcess peer(cpus.peer, {TakePeerEnd(daemon)},
                            [&](bench::PeerProcess &self, const std::vector<int> &fds) {
                                WriteStream(self, fds, stream, frames, 0);
                            });
    const Sample s = reader.Read(frames, [&] { peer.Start(); });
    if (!peer.Wait()) bench::Fatal("peer");
    return s;
}

// One reader alone against the peer in lockstep: untimed events first (the
// first calls bind symbols and touch memory), then the counted ones.
template <typename Reader>
Sample RunCounted(const bench::Cpus &cpus, const Stream &stream, const char *name) {
    Daemon daemon;
    Reader reader(daemon);
    bench::PeerProcess peer(cpus.peer, {TakePeerEnd(daemon)},
                            [&](bench::PeerProcess &self, const std::vector<int> &fds) {
                                WriteStream(self, fds, stream, kCountedWarmUp + kCountedEvents,
                                            kLockstep);
                            });
    reader.Read(kCountedWarmUp, [&] { peer.Start(); });
    bench::StartCounting();
    const Sample s = reader.Read(kCountedEvents, [] {});
    bench::StopCounting(name);
    if (!peer.Wait()) bench::Fatal("peer");
    return s;
}

// The three readers at once, each on a thread of its own on the reader's
// CPU, the peer writing every event to each: they meet the same load on
// the machine at the same moments.
struct Trio {
    Sample bare, transport, library;
};

Trio RunSideBySide(const bench::Cpus &cpus, const Stream &stream, uint64_t frames,
                   long intervalNs) {
    Daemon daemon;
    BareReader bare(daemon);
    const int bareEnd = TakePeerEnd(daemon);
    TransportReader transport(daemon);
    const int transportEnd = TakePeerEnd(daemon);
    LibraryReader library(daemon);
    const int libraryEnd = TakePeerEnd(daemon);
    bench::PeerProcess peer(cpus.peer, {bareEnd, transportEnd, libraryEnd},
                            [&](bench::PeerProcess &self, const std::vector<int> &fds) {
                                WriteStream(self, fds, stream, frames, intervalNs);
                            });
    std::latch ready(2);
    Trio trio;
    std::thread bareThread([&] { trio.bare = bare.Read(frames, [&] { ready.count_down(); }); });
    std::thread transportThread(
        [&] { trio.transport = transport.Read(frames, [&] { ready.count_down(); }); });
    trio.library = library.Read(frames, [&] {
        ready.wait();
        peer.Start();
    });
    bareThread.join();
    transportThread.join();
    if (!peer.Wait()) bench::Fatal("peer");
    return trio;
}

struct Figures {
    std::vector<double> rate, cpu, calls;
    void Add(const Sample &s, uint64_t frames) {
        const auto n = static_cast<double>(frames);
        rate.push_back(n / s.seconds);
        cpu.push_back(s.cpu * 1e9 / n);
        calls.push_back(s.syscalls / n);
    }
};

template <std::size_t N>
void Record(bench::Results &out, const std::string &prefix, const Figures (&figures)[N],
            const char *const (&names)[N]) {
    for (std::size_t w = 0; w < N; ++w) {
        out.Add(prefix + "." + names[w] + ".frames_per_s", bench::Median(figures[w].rate));
        out.Add(prefix + "." + names[w] + ".cpu_ns_per_frame", bench::Median(figures[w].cpu));
        if (!figures[w].calls.empty() && figures[w].calls.front() != 0)
            out.Add(prefix + "." + names[w] + ".syscalls_per_frame",
                    bench::Median(figures[w].calls));
    }
}

// Full speed: the readers one after the other (each alone would be
// slowed by the other), reps times, taking turns at going first.
void FullSpeed(bench::Results &out, const std::string &prefix, const bench::Cpus &cpus,
               const Stream &stream, int reps) {
    Figures figures[2];
    for (int rep = 0; rep < reps; ++rep) {
        for (int k = 0; k < 2; ++k) {
            const int which = (rep + k) % 2;  // 0 bare, 1 ctel
            figures[which].Add(which == 0 ? RunAlone<BareReader>(cpus, stream, kFullFrames)
                                          : RunAlone<LibraryReader>(cpus, stream, kFullFrames),
                               kFullFrames);
        }
    }
    Record(out, prefix, figures, {"bare", "ctel"});
}

// At a realistic rate: the three readers side by side, reps times. The
// transport's system calls are counted for the whole process, so none
// are given here.
void AtRate(bench::Results &out, const std::string &prefix, const bench::Cpus &cpus,
            const Stream &stream, int reps) {
    Figures figures[3];
    for (int rep = 0; rep < reps; ++rep) {
        const Trio trio = RunSideBySide(cpus, stream, kRateEvents, kRateIntervalNs);
        figures[0].Add(trio.bare, kRateEvents);
        figures[1].Add(trio.transport, kRateEvents);
        figures[2].Add(trio.library, kRateEvents);
    }
    figures[2].calls.clear();
    Record(out, prefix, figures, {"bare", "transport", "ctel"});
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    // An argument runs only the cases whose names start with it ("rate.one_cpu").
    const std::string only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](const std::string &name) {
        return name.compare(0, only.size(), only) == 0;
    };
    const bench::Cpus cpus = bench::PickCpus();
    const bench::Cpus same{cpus.reader, cpus.reader};
    const Stream stream = MixedStream();
    const int reps = bench::Repetitions();
    bench::Pin(cpus.reader);
    bench::Results out;
    out.Add("reader_cpu", cpus.reader);
    out.Add("peer_cpu", cpus.peer);
    out.Add("frame_bytes_avg",
            static_cast<double>(stream.bytes) / static_cast<double>(stream.frames.size()));
    if (only == "instructions") {
        out.Add("counted.events", kCountedEvents);
        for (const auto &[name, sample] :
             {std::pair{"bare", RunCounted<BareReader>(cpus, stream, "events.bare")},
              std::pair{"ctel", RunCounted<LibraryReader>(cpus, stream, "events.ctel")}})
            out.Add(std::string("counted.") + name + ".syscalls_per_frame",
                    sample.syscalls / static_cast<double>(kCountedEvents));
        out.Print(stdout);
        return 0;
    }
    out.Add("full.frames", kFullFrames);
    out.Add("rate.events", kRateEvents);
    // Full speed: more, shorter runs than repetitions, so that a burst of
    // other load on the machine falls on few of them and the medians stay
    // put.
    if (wanted("full.two_cpus")) FullSpeed(out, "full.two_cpus", cpus, stream, 3 * reps);
    if (wanted("full.one_cpu")) FullSpeed(out, "full.one_cpu", same, stream, 3 * reps);
    if (wanted("rate.two_cpus")) AtRate(out, "rate.two_cpus", cpus, stream, reps);
    if (wanted("rate.one_cpu")) AtRate(out, "rate.one_cpu", same, stream, reps);
    out.Print(stdout);
    return 0;
}
