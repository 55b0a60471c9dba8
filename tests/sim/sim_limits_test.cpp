// The simulator under attack: out of descriptors, flooded with notices for
// clients that never read, flooded with bad requests. Each case bounds what
// the attack may cost (CPU, memory, log) and checks that the well-behaved
// clients are still served.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_harness.h"

namespace simtest {
namespace {

// Waits until the log holds text (the simulator writes it as it happens).
bool LogShows(const SimProcess &sim, const std::string &text, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sim.LogText().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The type byte of a frame; -1 when none came.
int Type(const Bytes &frame) { return frame.size() >= 4 ? frame[2] : -1; }

std::size_t Count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// With descriptors exhausted the listening socket stays readable; the
// simulator must not spin on it, must keep serving the connections it has,
// and must take the waiting ones once descriptors are free again.
TEST(SimLimits, OutOfDescriptorsItPausesAcceptsInsteadOfSpinning) {
    TempDir dir;
    SimProcess sim(dir.path, {}, true, 32);
    Client first(sim.socketPath());
    first.Register(1);
    // More connections than descriptors (32, less the simulator's own 8 or
    // so): the rest wait in the listening queue.
    std::vector<std::unique_ptr<Client>> more;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (more.size() < 36 && std::chrono::steady_clock::now() < deadline) {
        if (auto c = Client::TryConnect(sim.socketPath()))
            more.push_back(std::move(c));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(more.size(), 36u);
    const double before = sim.CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = sim.CpuSeconds() - before;
    RecordProperty("cpu_ms", static_cast<int>(used * 1000));
    EXPECT_LT(used, 0.4) << "CPU seconds in 2 s of exhaustion";
    first.Send(Req(9));
    EXPECT_EQ(Type(first.Frame()), 9);

    // Descriptors come back: the last connection that waited is served.
    for (std::size_t i = 0; i + 1 < more.size(); ++i) more[i].reset();
    more.back()->Send(Req(9));
    EXPECT_EQ(Type(more.back()->Frame(3000)), 9);
    // Closing the others frees descriptors while connections still wait: on
    // a loaded machine the simulator may accept them and run out once more
    // before it sees them closed. It pauses then too; it never spins (the
    // log stays small).
    const std::string log = sim.LogText();
    EXPECT_GE(Count(log, "pausing accepts"), 1u) << log.substr(0, 2000);
    EXPECT_NE(log.find("accepting again"), std::string::npos);
    EXPECT_LT(log.size(), 64u * 1024);
}

// Clients that connect and never read, and one client writing alarm clocks:
// every write is a notice to every connection. The queues together stay
// under their bound (the slowest readers go first), the readers that keep
// up get everything.
TEST(SimLimits, NoticeFloodToIdleClientsKeepsMemoryBounded) {
    TempDir dir;
    // Under AddressSanitizer freed memory is held in a quarantine, which
    // would count as resident; the simulator gets a small one.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (saved + ":quarantine_size_mb=1").c_str(), 1);
    SimProcess sim(dir.path);
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    Client writer(sim.socketPath()), reader(sim.socketPath());
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>(sim.socketPath()));
    const std::size_t startKb = sim.PeakRssKb();

    const Bytes write = Req(120, Cat({H("00 01 06 1e 1f"), Txt("Wake up", 20), Txt("Anna", 51)}));
    Bytes batch;
    for (int i = 0; i < 50; ++i) batch.insert(batch.end(), write.begin(), write.end());
    int missing = 0;
    for (int round = 0; round < 100; ++round) {
        writer.Send(batch);
        for (int i = 0; i < 50; ++i) {
            missing += Type(writer.Frame()) != 119;
            missing += Type(reader.Frame()) != 119;
        }
    }
    EXPECT_EQ(missing, 0);
    const std::size_t peakKb = sim.PeakRssKb();
    RecordProperty("peak_rss_kb", static_cast<int>(peakKb));
    RecordProperty("start_rss_kb", static_cast<int>(startKb));
    // 200 connections of 1 MiB each would be 200 MiB; the total bound is
    // 16 MiB and the queues cost about their bytes.
    EXPECT_LT(peakKb - startKb, 48u * 1024) << "peak " << peakKb << " kB, at start " << startKb;
    EXPECT_NE(sim.LogText().find("slowest reader"), std::string::npos)
        << sim.LogText().substr(sim.LogText().size() > 3000 ? sim.LogText().size() - 3000 : 0);
    reader.Send(Req(9));
    EXPECT_EQ(Type(reader.Frame()), 9);
}

// One client sending bad requests as fast as it can: the log keeps a few
// lines a second and a count of the rest.
TEST(SimLimits, BadRequestFloodKeepsTheLogSmall) {
    TempDir dir;
    SimProcess sim(dir.path);
    Client a(sim.socketPath());
    Bytes burst;
    for (int i = 0; i < 5000; ++i) {
        const Bytes bad = H("04 00 07 00");  // unknown type
        burst.insert(burst.end(), bad.begin(), bad.end());
    }
    for (int i = 0; i < 20; ++i) a.Send(burst);
    a.Send(Req(9));
    EXPECT_EQ(Type(a.Frame(5000)), 9);
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    const std::string log = sim.LogText();
    RecordProperty("log_bytes", static_cast<int>(log.size()));
    EXPECT_LT(log.size(), 32u * 1024) << log.substr(0, 2000);
    EXPECT_NE(log.find("more bad requests from conn 1 in the last second"), std::string::npos)
        << log.substr(0, 2000);
}

// With --verbose nothing is held back.
TEST(SimLimits, VerboseLogKeepsEveryLine) {
    TempDir dir;
    SimProcess sim(dir.path, {"--verbose"});
    Client a(sim.socketPath());
    for (int i = 0; i < 100; ++i) a.Send(H("04 00 07 00"));
    a.Send(Req(9));
    EXPECT_EQ(Type(a.Frame()), 9);
    EXPECT_EQ(Count(sim.LogText(), ": bad request "), 100u);
}

// Past --max-connections a new application is closed at once; the control
// socket is not counted.
TEST(SimLimits, ConnectionsPastTheLimitAreClosed) {
    TempDir dir;
    SimProcess sim(dir.path, {"--max-connections", "2"});
    Client a(sim.socketPath()), b(sim.socketPath());
    auto c = std::make_unique<Client>(sim.socketPath());
    EXPECT_TRUE(c->ClosedByPeer());
    EXPECT_NE(Control(sim.controlPath(), "state").find(" connections=2"), std::string::npos);
    a.Send(Req(9));
    EXPECT_EQ(Type(a.Frame()), 9);
    b.Send(Req(9));
    EXPECT_EQ(Type(b.Frame()), 9);
    EXPECT_TRUE(LogShows(sim, "connection refused: 2 applications"));
}

TEST(SimLimits, LimitOptionsAreChecked) {
    TempDir dir;
    for (const char *bad : {"0", "-1", "12x", ""}) {
        SCOPED_TRACE(bad);
        SimProcess sim(dir.path, {"--max-queued", bad}, false);
        EXPECT_EQ(sim.Wait(), 2);
    }
}

}  // namespace
}  // namespace simtest
