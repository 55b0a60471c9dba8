// Receiving frames through a real local socket, three ways, on the same bytes:
//
//   Bare/<frame>     the limit: one read of up to 64 KiB at a time, frames
//                    sliced out of that buffer and handed to a function
//   TwoReads/<frame> the naive transport: a read for the length field and
//                    a read for the rest, per frame
//   Library/<frame>  ctel: the peer's frames read by msgio_SocketList_Run ->
//                    ReadHandler -> decoder -> a handler returning 0
//
// Each iteration the peer first writes one block of 256 KiB of whole frames
// into the socket (not timed); the time is that of reading and handing out
// every frame of the block. Figures per frame: frames/s (items_per_second)
// and ns/frame; syscalls/block counts the reader's system calls,
// copies/frame the copies the library's path makes of each frame's bytes.
//
// Then costs and footprint, counted:
//   Pass/<n>            one read pass over n waiting frames: syscalls/pass
//   Footprint/Client    the client record, its receive buffer after typical
//                       traffic, and the transport's connection
//   Footprint/Resident  resident memory before and after 10 million frames
//
// The program links the production libraries, as applications do.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "ctel.h"
#include "library_rig.h"
#include "msgio_stats.h"
#include "rig.h"

namespace {

using bench::Bytes;
using bench::Daemon;
using bench::LibraryRig;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockBytes = 256 * 1024;
using bench::kReadSize;

using FrameMaker = Bytes (*)();

using bench::FrameSink;
using bench::Tally;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void Report(benchmark::State &state, std::size_t framesPerBlock, uint64_t syscalls) {
    const double frames =
        static_cast<double>(framesPerBlock) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["frames/block"] = static_cast<double>(framesPerBlock);
    state.counters["ns/frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["syscalls/block"] =
        benchmark::Counter(static_cast<double>(syscalls), benchmark::Counter::kAvgIterations);
}

// (a) The limit: reads of up to 64 KiB, frames sliced out of the buffer,
// until a short read has emptied the socket. Returns the bytes left over
// (0: the block held whole frames). Out of line so that a profiler can
// take it apart from the set-up (scripts/hot-path.sh).
[[gnu::noinline]] std::size_t SliceBlock(int fd, uint8_t *buffer, FrameSink sink, Tally &tally,
                                         uint64_t &syscalls) {
    return bench::ReadAndSlice(fd, buffer, 0, sink, tally, syscalls);
}

// What the two hand-written loops share: a block of one frame repeated,
// a plain socket to the daemon's end, the read buffer, and the frame sink
// called through a pointer, as a dispatcher calls.
struct RawRig {
    explicit RawRig(FrameMaker make)
        : frame(make()),
          block(bench::Repeat(frame, kBlockBytes)),
          perBlock(block.size() / frame.size()) {
        benchmark::DoNotOptimize(sink);
    }
    ~RawRig() { close(fd); }
    RawRig(const RawRig &) = delete;
    RawRig &operator=(const RawRig &) = delete;

    const Bytes frame;
    const Bytes block;
    const std::size_t perBlock;
    Daemon daemon;
    const int fd = daemon.ConnectRaw();
    const int peer = daemon.Accept();
    FrameSink sink = bench::TakeFrame;
    uint64_t syscalls = 0;
    static inline uint8_t buffer[kReadSize];
};

void Bare(benchmark::State &state, FrameMaker make) {
    RawRig rig(make);
    const std::size_t perBlock = rig.perBlock;
    for (auto _ : state) {
        Daemon::WriteAll(rig.peer, rig.block);
        Tally tally;
        const auto t0 = Clock::now();
        const std::size_t have = SliceBlock(rig.fd, rig.buffer, rig.sink, tally, rig.syscalls);
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        if (tally.frames != perBlock || have != 0) {
            state.SkipWithError("bare loop lost frames");
            break;
        }
        benchmark::DoNotOptimize(tally.sum);
    }
    Report(state, perBlock, rig.syscalls);
}

// (b) The naive transport: two reads per frame.
void TwoReads(benchmark::State &state, FrameMaker make) {
    RawRig rig(make);
    const std::size_t perBlock = rig.perBlock;
    const int fd = rig.fd;
    uint8_t *const buffer = rig.buffer;
    const FrameSink sink = rig.sink;
    uint64_t &syscalls = rig.syscalls;
    for (auto _ : state) {
        Daemon::WriteAll(rig.peer, rig.block);
        Tally tally;
        bool torn = false;
        const auto t0 = Clock::now();
        for (;;) {
            ssize_t r = read(fd, buffer, 2);
            ++syscalls;
            if (r != 2) {
                torn = r > 0;
                break;
            }
            const std::size_t size = buffer[0] | (std::size_t{buffer[1]} << 8);
            if (size > 2) {
                r = read(fd, buffer + 2, size - 2);
                ++syscalls;
                if (r != static_cast<ssize_t>(size - 2)) {
                    torn = true;
                    break;
                }
            }
            sink(tally, buffer, size < 2 ? 2 : size);
        }
        const auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        if (torn || tally.frames != perBlock) {
            state.SkipWithError("two-read loop lost frames");
            break;
        }
        benchmark::DoNotOptimize(tally.sum);
    }
    Report(state, perBlock, syscalls);
}

// (c) The library, through the caller's socket loop.
void Library(benchmark::State &state, FrameMaker make) {
    const Bytes frame = make();
    const Bytes block = bench::Repeat(frame, kBlockBytes);
    const std::size_t perBlock = block.size() / frame.size();
    LibraryRig rig;
    uint64_t syscalls = 0;
    uint64_t readBefore = 0, outBefore = 0;
    msgio_RxCounts(rig.client->handle, &readBefore, &outBefore);

    for (auto _ : state) {
        Daemon::WriteAll(rig.peer, block);
        const uint64_t before = msgio_SyscallCount();
        const auto t0 = Clock::now();
        const bool ok = rig.Receive(perBlock);
        const auto t1 = Clock::now();
        syscalls += msgio_SyscallCount() - before;
        state.SetIterationTime(Seconds(t0, t1));
        if (!ok) {
            state.SkipWithError("frames not decoded, or reported as errors");
            break;
        }
    }
    Report(state, perBlock, syscalls);
    // Bytes copied out of the transport's buffer for each byte read from
    // the socket; the decoders read the receive buffer in place.
    uint64_t read = 0, out = 0;
    msgio_RxCounts(rig.client->handle, &read, &out);
    if (read != readBefore)
        state.counters["copies/frame"] =
            static_cast<double>(out - outBefore) / static_cast<double>(read - readBefore);
}

// One read pass over n waiting call-progress frames: its system calls.
void Pass(benchmark::State &state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const Bytes frame = bench::CallProgressFrame();
    const Bytes block = bench::Repeat(frame, frames * frame.size());
    LibraryRig rig;
    uint64_t syscalls = 0;
    for (auto _ : state) {
        Daemon::WriteAll(rig.peer, block);
        const uint64_t framesBefore = rig.received.frames;
        const uint64_t before = msgio_SyscallCount();
        const auto t0 = Clock::now();
        const int32_t serviced = msgio_SocketList_Run(rig.list, 1000);
        const auto t1 = Clock::now();
        syscalls += msgio_SyscallCount() - before;
        state.SetIterationTime(Seconds(t0, t1));
        if (serviced != 1 || rig.received.frames - framesBefore != frames) {
            state.SkipWithError("one pass did not take every frame");
            break;
        }
    }
    state.counters["syscalls/pass"] =
        benchmark::Counter(static_cast<double>(syscalls), benchmark::Counter::kAvgIterations);
}

void Footprint_Client(benchmark::State &state) {
    bench::ClientFootprint fp;
    for (auto _ : state) fp = bench::MeasureClientFootprint();
    state.counters["client_record_B"] = static_cast<double>(fp.record);
    state.counters["rx_buffer_B"] = static_cast<double>(fp.rxBuffer);
    state.counters["kept_blocks_B"] = static_cast<double>(fp.kept);
    state.counters["library_per_client_B"] = static_cast<double>(fp.record + fp.rxBuffer + fp.kept);
    state.counters["transport_per_connection_B"] = static_cast<double>(fp.connection);
}

// Resident memory from /proc/self/statm, read without stdio so that the
// reading itself allocates nothing.
long ResidentKiB() {
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long pages = 0, resident = 0;
    if (n <= 0 || std::sscanf(text, "%ld %ld", &pages, &resident) != 2) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory across 10 million frames through the library: a third
// call progress, a third call information, a third list entries.
void Footprint_Resident(benchmark::State &state) {
    constexpr uint64_t kFrames = 10'000'000;
    Bytes mixed;
    uint64_t perBlock = 0;
    while (mixed.size() + 200 < kBlockBytes) {
        for (const Bytes &f :
             {bench::CallProgressFrame(), bench::CallInfoFrame(), bench::ListEntryFrame()})
            mixed.insert(mixed.end(), f.begin(), f.end());
        perBlock += 3;
    }
    LibraryRig rig;
    long before = 0, after = 0;
    for (auto _ : state) {
        // The first reading of the figure costs 64 KiB of its own (libc
        // sets itself up lazily): read it once before it counts.
        ResidentKiB();
        // One block first: the buffers of the path exist from here on.
        Daemon::WriteAll(rig.peer, mixed);
        if (!rig.Receive(perBlock)) state.SkipWithError("frames lost");
        before = ResidentKiB();
        uint64_t done = perBlock;
        while (done < kFrames) {
            Daemon::WriteAll(rig.peer, mixed);
            if (!rig.Receive(perBlock)) {
                state.SkipWithError("frames lost");
                break;
            }
            done += perBlock;
        }
        after = ResidentKiB();
        state.counters["frames"] = static_cast<double>(done);
    }
    state.counters["rss_before_KiB"] = static_cast<double>(before);
    state.counters["rss_after_KiB"] = static_cast<double>(after);
    state.counters["rss_growth_KiB"] = static_cast<double>(after - before);
}

#define CTEL_TRANSPORT_BENCH(fn)                                                         \
    BENCHMARK_CAPTURE(fn, CallProgress21, &bench::CallProgressFrame)->UseManualTime();   \
    BENCHMARK_CAPTURE(fn, CallInfo20AllStrings, &bench::CallInfoFrame)->UseManualTime(); \
    BENCHMARK_CAPTURE(fn, ListEntry65, &bench::ListEntryFrame)->UseManualTime()

CTEL_TRANSPORT_BENCH(Bare);
CTEL_TRANSPORT_BENCH(TwoReads);
CTEL_TRANSPORT_BENCH(Library);
BENCHMARK(Pass)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();
BENCHMARK(Footprint_Client)->Iterations(1)->Repetitions(1);
BENCHMARK(Footprint_Resident)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
