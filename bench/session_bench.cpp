// ctel::Session's two rows of scripts/bench.sh.
//
// Round trip: a profile request through the session (Session::GetProfileReq,
// then Session::Run until its completion has run) beside the same request
// through the plain client (ctel::Client::GetProfileReq, then
// msgio_SocketList_Run until OnGetProfile has run), each against a peer
// process that answers every request at once, the ends pinned to two CPUs
// and to one. Each phase times 5,000 round trips after 200 untimed ones on
// a fresh connection and peer; p50 and p99 per phase, medians over
// CTEL_BENCH_REPETITIONS phases (default 5) of each, the two taking turns.
//
// Reconnect: telmuxd-sim restarted (`restart`, a pause of 0: the
// connections and the listening socket close, and it listens again at
// once) under a registered session with the default back-off:
// the time from the connection's close (OnClosed) to the answer of a user
// list made then, which waits for the reconnect. Beside it the floor: a
// ctel::Client that tries to connect every millisecond after the close,
// then registers and asks the same. Medians and the worst of
// 4 x CTEL_BENCH_REPETITIONS restarts of each, taking turns.
//
// Argument: the path of telmuxd-sim. Output: one JSON object, in
// microseconds (round trips) and milliseconds (reconnects).
//
// With --instructions instead, one phase of each round trip, 2,000 after
// the untimed ones, the ends on two CPUs, counted by callgrind as a
// profile of its own (bench::StartCounting; scripts/bench.sh runs the
// program under callgrind and divides by the count printed).
#include <chrono>
#include <thread>

#include "ctel_session.hpp"
#include "peer.h"

namespace {

using bench::Bytes;
using bench::Clock;
using namespace std::chrono_literals;

using bench::kCounted;
using bench::kTimed;
using bench::Percentiles;
constexpr uint32_t kUser = 1;  // a user the simulator knows

// ---- Round trip

enum class Way { kClient, kSession };
constexpr Way kWays[] = {Way::kClient, Way::kSession};
constexpr const char *kWayNames[] = {"client", "session"};

Percentiles ClientPhase(msgio_SocketList *list, bench::Daemon &daemon, int peerCpu,
                        const Bytes &answer, const char *counted) {
    uint64_t answers = 0;
    ctel::Handlers h;
    h.OnGetProfile = [&answers](uint8_t, uint8_t, uint16_t code) { answers += code == 0; };
    ctel::Client client(std::move(h));
    if (client.Connect(0x42, list) < 0) bench::Fatal("connect the client");
    bench::AnsweringPeer peer(daemon, peerCpu, answer);
    const Percentiles p = bench::MeasureRoundTrips(
        [&] {
            const uint64_t until = answers + 1;
            if (client.GetProfileReq(kUser) < 0) bench::Fatal("GetProfileReq");
            while (answers < until)
                if (msgio_SocketList_Run(list, 5000) <= 0) bench::Fatal("no answer");
        },
        counted);
    client.Close();
    if (!peer.Wait()) bench::Fatal("peer");
    return p;
}

Percentiles SessionPhase(msgio_SocketList *list, bench::Daemon &daemon, int peerCpu,
                         const Bytes &answer, const char *counted) {
    uint64_t answers = 0;
    ctel::Session::Options o;
    o.appId = 0x42;
    o.loop = ctel::Session::Loop::socketList;
    o.socketList = list;
    o.reconnect = false;
    ctel::Session session(std::move(o));
    if (session.Open() < 0) bench::Fatal("open the session");
    bench::AnsweringPeer peer(daemon, peerCpu, answer);
    const Percentiles p = bench::MeasureRoundTrips(
        [&] {
            const uint64_t until = answers + 1;
            session.GetProfileReq(kUser, [&answers](ctel::Outcome<ctel::answer::GetProfileReq> r) {
                answers += r.status() == ctel::Status::answered;
            });
            while (answers < until)
                if (session.Run(5000) <= 0 && answers < until) bench::Fatal("no answer");
        },
        counted);
    session.Close();
    if (!peer.Wait()) bench::Fatal("peer");
    return p;
}

// One phase of a way on a fresh connection and peer.
Percentiles Phase(Way way, int peerCpu, const char *counted = nullptr) {
    const Bytes answer = libctel::test::Hex("08 00 01 80 01 00 00 00");  // profile 1 0, code 0
    bench::Daemon daemon;
    msgio_SocketList *list = msgio_SocketList_New();
    if (list == nullptr) bench::Fatal("msgio_SocketList_New");
    const Percentiles p = way == Way::kClient
                              ? ClientPhase(list, daemon, peerCpu, answer, counted)
                              : SessionPhase(list, daemon, peerCpu, answer, counted);
    msgio_SocketList_Free(list);
    return p;
}

void RoundTrips(bench::Results &out, const std::string &prefix, int peerCpu, int reps) {
    std::vector<double> p50[2], p99[2];
    for (int rep = 0; rep < reps; ++rep) {
        for (int k = 0; k < 2; ++k) {
            const int w = (rep + k) % 2;
            const Percentiles p = Phase(kWays[w], peerCpu);
            p50[w].push_back(p.p50);
            p99[w].push_back(p.p99);
        }
    }
    for (int w = 0; w < 2; ++w) {
        out.Add(prefix + "." + kWayNames[w] + ".p50_us", bench::Median(p50[w]));
        out.Add(prefix + "." + kWayNames[w] + ".p99_us", bench::Median(p99[w]));
    }
}

// ---- Reconnect

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Restarts the simulator from a thread of its own while the caller's loop
// runs on, as an application's would; done when this goes.
class Restarter {
public:
    explicit Restarter(const bench::Simulator &sim) : thread_([&sim] { sim.Restart(); }) {}
    ~Restarter() { thread_.join(); }
    Restarter(const Restarter &) = delete;
    Restarter &operator=(const Restarter &) = delete;

private:
    std::thread thread_;
};

bool Before(Clock::time_point deadline) { return Clock::now() < deadline; }

// A registered session with the default options; the ms from its close to
// the answer of the user list it then made.
double SessionReconnect(bench::Simulator &sim) {
    std::optional<Clock::time_point> closed, answered;
    bool registered = false;
    ctel::Handlers h;
    h.OnClosed = [&closed](int32_t, int32_t) { closed = Clock::now(); };
    ctel::Session::Options o;
    o.appId = 1;
    ctel::Session session(std::move(o), std::move(h));
    if (session.Open() < 0) bench::Fatal("open the session");
    session.RegisterReq(1, 1, [&](auto r) { registered = r.status() == ctel::Status::answered; });
    const auto deadline = Clock::now() + 10s;
    while (!registered && Before(deadline)) session.Run(100);
    if (!registered) bench::Fatal("register the session");
    Restarter restart(sim);
    while (!closed && Before(deadline)) session.Run(100);
    session.UserListReq(
        [&answered](auto r) {
            if (r.status() == ctel::Status::answered) answered = Clock::now();
        },
        {.waitForReconnect = true});
    while (!answered && session.pending() > 0 && Before(deadline)) session.Run(100);
    if (!closed || !answered) bench::Fatal("no answer after the restart");
    return Ms(*closed, *answered);
}

// The floor: a client that connects again as soon as it can.
double ClientReconnect(bench::Simulator &sim) {
    std::optional<Clock::time_point> closed, answered;
    bool registered = false;
    ctel::Handlers h;
    h.OnClosed = [&closed](int32_t, int32_t) { closed = Clock::now(); };
    h.OnRegister = [&registered](uint16_t, uint16_t code) { registered = code == 0; };
    h.OnUserList = [&answered](uint16_t, ctel::UniqueUserArray) { answered = Clock::now(); };
    ctel::Client client(std::move(h));
    const auto deadline = Clock::now() + 10s;
    const auto registerUntilAnswered = [&] {
        registered = false;
        if (client.RegisterReq(1, 1) < 0) bench::Fatal("RegisterReq");
        while (!registered && client.connected() && Before(deadline)) client.Run(100);
        if (!registered) bench::Fatal("register the client");
    };
    if (client.Connect(1) < 0) bench::Fatal("connect the client");
    registerUntilAnswered();
    Restarter restart(sim);
    while (!closed && Before(deadline)) client.Run(100);
    while (client.Connect(1) < 0 && Before(deadline)) std::this_thread::sleep_for(1ms);
    registerUntilAnswered();
    if (client.UserListReq() < 0) bench::Fatal("UserListReq");
    while (!answered && Before(deadline)) client.Run(100);
    if (!closed || !answered) bench::Fatal("no answer after the restart");
    return Ms(*closed, *answered);
}

void Reconnects(bench::Results &out, const char *program, int cpu, int reps) {
    bench::Simulator sim(program, cpu);
    std::vector<double> session, floor;
    for (int i = 0; i < 4 * reps; ++i) {
        if (i % 2 == 0) {
            session.push_back(SessionReconnect(sim));
            floor.push_back(ClientReconnect(sim));
        } else {
            floor.push_back(ClientReconnect(sim));
            session.push_back(SessionReconnect(sim));
        }
    }
    out.Add("reconnect.restarts", static_cast<double>(session.size()));
    out.Add("reconnect.session.median_ms", bench::Median(session));
    out.Add("reconnect.session.max_ms", *std::max_element(session.begin(), session.end()));
    out.Add("reconnect.floor.median_ms", bench::Median(floor));
    out.Add("reconnect.floor.max_ms", *std::max_element(floor.begin(), floor.end()));
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc != 2) {
        std::fprintf(stderr, "usage: session_bench TELMUXD-SIM | --instructions\n");
        return 2;
    }
    const bench::Cpus cpus = bench::PickCpus();
    const int reps = bench::Repetitions();
    bench::Pin(cpus.reader);
    bench::Results out;
    out.Add("reader_cpu", cpus.reader);
    out.Add("peer_cpu", cpus.peer);
    if (std::strcmp(argv[1], "--instructions") == 0) {
        out.Add("round_trips", kCounted);
        Phase(Way::kClient, cpus.peer, "session_roundtrip.client");
        Phase(Way::kSession, cpus.peer, "session_roundtrip.session");
        out.Print(stdout);
        return 0;
    }
    out.Add("round_trips", kTimed);
    RoundTrips(out, "two_cpus", cpus.peer, reps);
    RoundTrips(out, "one_cpu", cpus.reader, reps);
    Reconnects(out, argv[1], cpus.peer, reps);
    out.Print(stdout);
    return 0;
}
