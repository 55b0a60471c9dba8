// Round trip: a request and its answer, as an application waits for one.
//
//   ctel   ctel_GetProfileReq, then msgio_SocketList_Run until the answer
//          (8 bytes) has reached OnGetProfile
//   plain  the floor: the same 8 request bytes by one write() and the same
//          answer by blocking read() calls on a plain socket
//   polled the same with a poll() for the answer before the read, as an
//          event loop waits (and as the transport's loop does)
//
// The peer is a process of its own that answers every request at once
// with the canned answer; each phase gets a fresh connection and a fresh
// peer. The two ends are pinned to different CPUs and to the same CPU.
// With the path of telmuxd-sim as argument, the same two round trips go
// through the simulator as well (for information: its cost is its own).
//
// Each phase times 5,000 round trips after 200 untimed ones; p50 and p99
// per phase, medians over CTEL_BENCH_REPETITIONS phases (default 5) of
// each way, the ways taking turns. Output: one JSON object, in
// microseconds.
//
// With --instructions instead, one phase of plain and one of ctel, each
// 2,000 round trips after the untimed ones, counted by callgrind as a
// profile of its own (bench::StartCounting; scripts/bench.sh runs the
// program under callgrind and divides by the count printed).
//
// The program links the production libraries, as applications do.
#include <fcntl.h>

#include "ctel.h"
#include "msgio.h"
#include "peer.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::Daemon;

using bench::kCounted;
using bench::kTimed;
using bench::Percentiles;
constexpr uint32_t kUser = 1;  // a user the simulator knows

// The answer to a profile request: profile bytes 1 and 0, code 0.
Bytes CannedAnswer() { return libctel::test::Hex("08 00 01 80 01 00 00 00"); }

// A phase times its round trips, or runs them for callgrind to count.
enum class Mode { kTime, kCount };

// The library's end: a client in the caller's socket list, counting answers.
struct LibraryEnd {
    ctel_Handlers handlers{};
    uint64_t answers = 0;
    msgio_SocketList *list = msgio_SocketList_New();
    ctel_Client *client = nullptr;

    LibraryEnd() {
        handlers.OnGetProfile = [](void *x, uint8_t, uint8_t, uint16_t code) {
            if (code == 0) ++*static_cast<uint64_t *>(x);
            return 0;
        };
        if (list == nullptr || ctel_Connect(&client, list, 0x42, &answers, &handlers) < 0)
            bench::Fatal("ctel_Connect");
    }
    ~LibraryEnd() { msgio_SocketList_Free(list); }
    LibraryEnd(const LibraryEnd &) = delete;
    LibraryEnd &operator=(const LibraryEnd &) = delete;

    void RoundTrip() {
        const uint64_t until = answers + 1;
        if (ctel_GetProfileReq(client, kUser) < 0) bench::Fatal("ctel_GetProfileReq");
        while (answers < until) {
            if (msgio_SocketList_Run(list, 5000) <= 0) bench::Fatal("no answer");
        }
    }
};

// The ways of a round trip.
enum class Way { kPlain, kPolled, kLibrary };
constexpr Way kWays[] = {Way::kPlain, Way::kPolled, Way::kLibrary};
constexpr const char *kWayNames[] = {"plain", "polled", "ctel"};

// The plain end: one write, blocking reads until the answer is whole;
// polled waits in poll() first.
void PlainRoundTrip(int fd, const Bytes &request, bool polled) {
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        bench::Fatal("write");
    if (polled) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) bench::Fatal("poll");
    }
    uint8_t answer[256];
    std::size_t have = 0;
    while (have < 2 || have < (answer[0] | (std::size_t{answer[1]} << 8))) {
        const ssize_t r = read(fd, answer + have, sizeof answer - have);
        if (r <= 0) bench::Fatal("read");
        have += static_cast<std::size_t>(r);
    }
}

// A phase times its round trips, or has callgrind count them as name.
template <typename RoundTrip>
Percentiles Measure(Mode mode, const char *name, const RoundTrip &roundTrip) {
    return bench::MeasureRoundTrips(roundTrip, mode == Mode::kCount ? name : nullptr);
}

Percentiles RunLibrary(Mode mode, LibraryEnd &end) {
    return Measure(mode, "roundtrip.ctel", [&] { end.RoundTrip(); });
}

Percentiles RunPlain(Mode mode, int fd, const Bytes &request, bool polled) {
    return Measure(mode, polled ? "roundtrip.polled" : "roundtrip.plain",
                   [&] { PlainRoundTrip(fd, request, polled); });
}

int Blocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The bytes the library puts on the wire for the request.
Bytes RequestBytes() {
    Daemon daemon;
    LibraryEnd end;
    const int fd = daemon.Accept(false);
    if (ctel_GetProfileReq(end.client, kUser) < 0) bench::Fatal("ctel_GetProfileReq");
    Bytes request(8);
    std::size_t have = 0;
    while (have < request.size()) {
        const ssize_t r = read(fd, request.data() + have, request.size() - have);
        if (r <= 0) bench::Fatal("read the request");
        have += static_cast<std::size_t>(r);
    }
    return request;
}

// One phase against the canned peer.
Percentiles OwnPeer(Way way, const bench::Cpus &cpus, const Bytes &request, const Bytes &answer,
                    Mode mode = Mode::kTime) {
    Daemon daemon;
    if (way == Way::kLibrary) {
        LibraryEnd end;
        bench::AnsweringPeer peer(daemon, cpus.peer, answer);
        const Percentiles p = RunLibrary(mode, end);
        ctel_Close(end.client);
        if (!peer.Wait()) bench::Fatal("peer");
        return p;
    }
    const int fd = Blocking(daemon.ConnectRaw());
    bench::AnsweringPeer peer(daemon, cpus.peer, answer);
    const Percentiles p = RunPlain(mode, fd, request, way == Way::kPolled);
    close(fd);
    if (!peer.Wait()) bench::Fatal("peer");
    return p;
}

Percentiles ThroughSimulator(Way way, const bench::Simulator &sim, const Bytes &request) {
    if (way == Way::kLibrary) {
        LibraryEnd end;
        const Percentiles p = RunLibrary(Mode::kTime, end);
        ctel_Close(end.client);
        return p;
    }
    const int fd = sim.Connect();
    if (fd < 0) bench::Fatal("connect to telmuxd-sim");
    const Percentiles p = RunPlain(Mode::kTime, fd, request, way == Way::kPolled);
    close(fd);
    return p;
}

// reps phases of each way, the ways taking turns at going first; the
// medians of their p50 and p99 recorded under prefix.
template <typename Phase>
void Case(bench::Results &out, const std::string &prefix, int reps, Phase phase) {
    constexpr int kCount = std::size(kWays);
    std::vector<Percentiles> runs[kCount];
    for (int rep = 0; rep < reps; ++rep) {
        for (int k = 0; k < kCount; ++k) {
            const int w = (rep + k) % kCount;
            runs[w].push_back(phase(kWays[w]));
        }
    }
    for (int w = 0; w < kCount; ++w) {
        std::vector<double> p50, p99;
        for (const Percentiles &p : runs[w]) {
            p50.push_back(p.p50);
            p99.push_back(p.p99);
        }
        out.Add(prefix + "." + kWayNames[w] + ".p50_us", bench::Median(p50));
        out.Add(prefix + "." + kWayNames[w] + ".p99_us", bench::Median(p99));
    }
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    const bench::Cpus cpus = bench::PickCpus();
    const bench::Cpus same{cpus.reader, cpus.reader};
    const int reps = bench::Repetitions();
    bench::Pin(cpus.reader);
    const Bytes request = RequestBytes();
    const Bytes answer = CannedAnswer();

    bench::Results out;
    out.Add("reader_cpu", cpus.reader);
    out.Add("peer_cpu", cpus.peer);
    out.Add("request_bytes", static_cast<double>(request.size()));
    out.Add("answer_bytes", static_cast<double>(answer.size()));
    if (argc > 1 && std::strcmp(argv[1], "--instructions") == 0) {
        // Counted: one phase of each end, the ends on different CPUs.
        out.Add("round_trips", kCounted);
        for (const Way way : {Way::kPlain, Way::kLibrary})
            OwnPeer(way, cpus, request, answer, Mode::kCount);
        out.Print(stdout);
        return 0;
    }
    out.Add("round_trips", kTimed);
    for (const auto &[name, where] :
         {std::pair{"own.two_cpus", cpus}, std::pair{"own.one_cpu", same}})
        Case(out, name, reps, [&](Way way) { return OwnPeer(way, where, request, answer); });
    if (argc > 1) {
        for (const auto &[name, where] :
             {std::pair{"sim.two_cpus", cpus}, std::pair{"sim.one_cpu", same}}) {
            bench::Simulator sim(argv[1], where.peer);
            Case(out, name, reps, [&](Way way) { return ThroughSimulator(way, sim, request); });
        }
    }
    out.Print(stdout);
    return 0;
}
