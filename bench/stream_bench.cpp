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
//   rate   1,000 events per second; the reader's CPU time per event
// each with the two ends pinned to different CPUs and to the same CPU; and
// the reader's system calls per frame.
// Every case runs a multiple of CTEL_BENCH_REPETITIONS times (default 5),
// bare and ctel alternating; the figures are medians. Output: one JSON object. An
// argument runs only the cases whose names start with it.
//
// The program links the production libraries, as applications do.
#include <fcntl.h>

#include "ctel.h"
#include "handlers.h"
#include "msgio_stats.h"
#include "peer.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::Daemon;

constexpr uint64_t kFullFrames = 100'000;
constexpr uint64_t kRateEvents = 500;  // half a second a run
constexpr long kRateIntervalNs = 1'000'000;  // 1,000 events per second

// One cycle of the stream: 7 call progress, 2 list entries, 1 call info.
struct Stream {
    std::vector<Bytes> frames;
    std::size_t bytes = 0;
};

Stream MixedStream() {
    const Bytes p = bench::CallProgressFrame(), l = bench::ListEntryFrame(), c = bench::CallInfoFrame();
    Stream s;
    s.frames = {p, p, l, p, p, c, p, p, l, p};
    for (const Bytes &f : s.frames) s.bytes += f.size();
    return s;
}

// The peer: frames one per write(), as fast as the socket takes them or
// one every intervalNs, then closes.
void WriteStream(bench::PeerProcess &self, int fd, const Stream &stream, uint64_t frames, long intervalNs) {
    self.WaitForStart();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint64_t i = 0; i < frames; ++i) {
        if (intervalNs != 0) {
            next.tv_nsec += intervalNs;
            while (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
        const Bytes &f = stream.frames[i % stream.frames.size()];
        bench::WriteOrExit(fd, f.data(), f.size());
    }
    close(fd);
}

struct Sample {
    double seconds = 0;  // from the start signal to the last frame handed out
    double cpu = 0;      // the reader's CPU time over the same span
    double syscalls = 0; // the reader's system calls over the same span
};

Sample RunBare(const bench::Cpus &cpus, const Stream &stream, uint64_t frames, long intervalNs) {
    Daemon daemon;
    const int fd = daemon.ConnectRaw();
    const int peerFd = daemon.Accept(false);
    daemon.Release(peerFd);
    bench::PeerProcess peer(cpus.peer, peerFd, [&](bench::PeerProcess &self, int pfd) {
        WriteStream(self, pfd, stream, frames, intervalNs);
    });
    static uint8_t buffer[bench::kReadSize];
    volatile bench::FrameSink sink = bench::TakeFrame;
    bench::Tally tally;
    std::size_t have = 0;
    uint64_t polls = 0, reads = 0;

    const double cpu0 = bench::ThreadCpuSeconds();
    const auto t0 = Clock::now();
    peer.Start();
    while (tally.frames < frames) {
        pollfd p{fd, POLLIN, 0};
        ++polls;
        if (poll(&p, 1, 5000) <= 0) bench::Fatal("bare reader: no frames");
        have = bench::ReadAndSlice(fd, buffer, have, sink, tally, reads);
    }
    const auto t1 = Clock::now();
    const double cpu1 = bench::ThreadCpuSeconds();
    close(fd);
    if (!peer.Wait() || tally.frames != frames) bench::Fatal("bare reader: frames lost");
    return {bench::Seconds(t0, t1), cpu1 - cpu0, static_cast<double>(polls + reads)};
}

Sample RunLibrary(const bench::Cpus &cpus, const Stream &stream, uint64_t frames, long intervalNs) {
    Daemon daemon;
    const ctel_Handlers handlers = bench::CountingHandlers();
    bench::Received received;
    msgio_SocketList *list = msgio_SocketList_New();
    ctel_Client *client = nullptr;
    if (list == nullptr || ctel_Connect(&client, list, 0x42, &received, &handlers) < 0)
        bench::Fatal("ctel_Connect");
    const int peerFd = daemon.Accept(false);
    daemon.Release(peerFd);
    bench::PeerProcess peer(cpus.peer, peerFd, [&](bench::PeerProcess &self, int pfd) {
        WriteStream(self, pfd, stream, frames, intervalNs);
    });

    const uint64_t syscalls0 = msgio_SyscallCount();
    const double cpu0 = bench::ThreadCpuSeconds();
    const auto t0 = Clock::now();
    peer.Start();
    while (received.frames < frames) {
        if (msgio_SocketList_Run(list, 5000) <= 0 || received.errors != 0)
            bench::Fatal("library: frames not decoded, or reported as errors");
    }
    const auto t1 = Clock::now();
    const double cpu1 = bench::ThreadCpuSeconds();
    const uint64_t syscalls1 = msgio_SyscallCount();
    msgio_SocketList_Free(list);
    if (!peer.Wait() || received.frames != frames) bench::Fatal("library: frames lost");
    return {bench::Seconds(t0, t1), cpu1 - cpu0, static_cast<double>(syscalls1 - syscalls0)};
}

// Runs both readers reps times, alternating which goes first, and records
// the medians under prefix: frames/s and CPU ns per frame.
void Case(bench::Results &out, const std::string &prefix, const bench::Cpus &cpus, const Stream &stream,
          uint64_t frames, long intervalNs, int reps) {
    std::vector<double> rate[2], cpu[2], calls[2];
    for (int rep = 0; rep < reps; ++rep) {
        for (int k = 0; k < 2; ++k) {
            const int which = (rep + k) % 2;  // 0 bare, 1 ctel
            const Sample s = which == 0 ? RunBare(cpus, stream, frames, intervalNs)
                                        : RunLibrary(cpus, stream, frames, intervalNs);
            rate[which].push_back(static_cast<double>(frames) / s.seconds);
            cpu[which].push_back(s.cpu * 1e9 / static_cast<double>(frames));
            calls[which].push_back(s.syscalls / static_cast<double>(frames));
        }
    }
    const char *names[2] = {"bare", "ctel"};
    for (int w = 0; w < 2; ++w) {
        out.Add(prefix + "." + names[w] + ".frames_per_s", bench::Median(rate[w]));
        out.Add(prefix + "." + names[w] + ".cpu_ns_per_frame", bench::Median(cpu[w]));
        out.Add(prefix + "." + names[w] + ".syscalls_per_frame", bench::Median(calls[w]));
    }
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    // An argument runs only the cases whose names start with it ("rate.one_cpu").
    const std::string only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](const std::string &name) { return name.compare(0, only.size(), only) == 0; };
    const bench::Cpus cpus = bench::PickCpus();
    const bench::Cpus same{cpus.reader, cpus.reader};
    const Stream stream = MixedStream();
    const int reps = bench::Repetitions();
    bench::Pin(cpus.reader);
    bench::Results out;
    out.Add("reader_cpu", cpus.reader);
    out.Add("peer_cpu", cpus.peer);
    out.Add("frame_bytes_avg", static_cast<double>(stream.bytes) / static_cast<double>(stream.frames.size()));
    out.Add("full.frames", kFullFrames);
    out.Add("rate.events", kRateEvents);
    // More, shorter runs than repetitions: finer alternation between the
    // two readers, so that a burst of other load on the machine falls on
    // few runs and the medians stay put.
    struct {
        const char *name;
        const bench::Cpus &where;
        uint64_t frames;
        long intervalNs;
        int reps;
    } const cases[] = {
        {"full.two_cpus", cpus, kFullFrames, 0, 3 * reps},
        {"full.one_cpu", same, kFullFrames, 0, 3 * reps},
        {"rate.two_cpus", cpus, kRateEvents, kRateIntervalNs, 2 * reps},
        {"rate.one_cpu", same, kRateEvents, kRateIntervalNs, 2 * reps},
    };
    for (const auto &c : cases)
        if (wanted(c.name)) Case(out, c.name, c.where, stream, c.frames, c.intervalNs, c.reps);
    out.Print(stdout);
    return 0;
}
