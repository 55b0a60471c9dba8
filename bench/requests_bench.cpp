// Cost of a request: encoding its fields straight into the send buffer and
// handing the buffer to the transport, against copying the same frame
// ready-made.
//
// Figures per frame, for each request:
//   Request/<name>    the request function, sent to a local peer
//   Transport/<name>  the ready-made frame through the same path: send
//                     buffer, memcpy, send
//   Encode/<name>     the request function with the send diverted: the send
//                     buffer is released instead of sent
//   Copy/<name>       the ready-made frame the same way: send buffer,
//                     memcpy, release
//   Memcpy/<name>     memcpy of the ready-made frame into a buffer
// The program is linked with --wrap=msgio_SendData so that the transport's
// send can be diverted. The summary after the table gives the ratios;
// allocs/req counts the heap allocations of one request.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "testing/alloc_hook.h"

// Diverted send: while g_discard is set, buffers are released unsent.
bool g_discard = false;
extern "C" int32_t __real_msgio_SendData(msgio_Handle handle, DataStruct *buffer);
extern "C" int32_t __wrap_msgio_SendData(msgio_Handle handle, DataStruct *buffer) {
    if (!g_discard) return __real_msgio_SendData(handle, buffer);
    DataStructFreeEx(&buffer, "bench", __LINE__);
    return 0;
}

namespace {

using RequestFn = std::function<int32_t(ctel_Client *)>;

// A listening socket where the client expects the daemon, and the accepted
// end of one client connection, drained without waiting.
class Peer {
public:
    Peer() {
        char dir[] = "/tmp/ctel-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        root_ = dir;
        setenv("TELMUX_ROOT", dir, 1);
        mkdir((root_ + "/var").c_str(), 0700);
        mkdir((root_ + "/var/tmp").c_str(), 0700);
        path_ = root_ + "/var/tmp/telmux";
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(listen_, 1) != 0)
            return;
        msgio_Handle handle = 0;
        if (ctel_Connect2(&client, &handle, 0x105, nullptr, &handlers_) < 0) return;
        conn_ = accept(listen_, nullptr, nullptr);
        fcntl(conn_, F_SETFL, fcntl(conn_, F_GETFL) | O_NONBLOCK);
        ctel_RegisterReq(client, 9, 5);
        Drain();
    }
    ~Peer() {
        if (client != nullptr) ctel_Close(client);
        if (conn_ >= 0) close(conn_);
        if (listen_ >= 0) close(listen_);
        unlink(path_.c_str());
        rmdir((root_ + "/var/tmp").c_str());
        rmdir((root_ + "/var").c_str());
        rmdir(root_.c_str());
    }
    bool Ready() const { return client != nullptr && conn_ >= 0; }

    // Reads what has arrived; returns the bytes.
    std::vector<uint8_t> Drain() {
        std::vector<uint8_t> got;
        uint8_t buf[1 << 16];
        for (;;) {
            const ssize_t n = recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    void DrainQuietly() {
        uint8_t buf[1 << 16];
        while (recv(conn_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }

    ctel_Client *client = nullptr;

private:
    ctel_Handlers handlers_{};
    std::string root_, path_;
    int listen_ = -1;
    int conn_ = -1;
};

constexpr int kDrainEvery = 64;  // frames between two drains of the peer

// The frame a request puts on the wire, read back from the peer.
std::vector<uint8_t> FrameOf(Peer &peer, const RequestFn &request) {
    peer.Drain();
    if (request(peer.client) < 0) return {};
    usleep(1000);
    return peer.Drain();
}

void Request(benchmark::State &state, const RequestFn &request) {
    Peer peer;
    if (!peer.Ready()) return state.SkipWithError("no connection");
    int n = 0;
    libctel::test::AllocReset();
    for (auto _ : state) {
        benchmark::DoNotOptimize(request(peer.client));
        if (++n == kDrainEvery) {
            peer.DrainQuietly();
            n = 0;
        }
    }
    state.counters["allocs/req"] = benchmark::Counter(
        static_cast<double>(libctel::test::AllocCount()), benchmark::Counter::kAvgIterations);
}

void Transport(benchmark::State &state, const RequestFn &request) {
    Peer peer;
    if (!peer.Ready()) return state.SkipWithError("no connection");
    const std::vector<uint8_t> frame = FrameOf(peer, request);
    if (frame.empty()) return state.SkipWithError("request failed");
    const auto size = static_cast<uint32_t>(frame.size());
    int n = 0;
    for (auto _ : state) {
        DataStruct *buffer = msgio_AllocData(peer.client->handle, size);
        std::memcpy(buffer->data, frame.data(), size);
        buffer->filledLength = size;
        benchmark::DoNotOptimize(msgio_SendData(peer.client->handle, buffer));
        if (++n == kDrainEvery) {
            peer.DrainQuietly();
            n = 0;
        }
    }
}

void Encode(benchmark::State &state, const RequestFn &request) {
    Peer peer;
    if (!peer.Ready()) return state.SkipWithError("no connection");
    libctel::test::AllocReset();
    g_discard = true;
    for (auto _ : state) benchmark::DoNotOptimize(request(peer.client));
    g_discard = false;
    state.counters["allocs/req"] = benchmark::Counter(
        static_cast<double>(libctel::test::AllocCount()), benchmark::Counter::kAvgIterations);
}

void Copy(benchmark::State &state, const RequestFn &request) {
    Peer peer;
    if (!peer.Ready()) return state.SkipWithError("no connection");
    const std::vector<uint8_t> frame = FrameOf(peer, request);
    if (frame.empty()) return state.SkipWithError("request failed");
    const auto size = static_cast<uint32_t>(frame.size());
    g_discard = true;
    for (auto _ : state) {
        DataStruct *buffer = msgio_AllocData(peer.client->handle, size);
        std::memcpy(buffer->data, frame.data(), size);
        buffer->filledLength = size;
        benchmark::DoNotOptimize(msgio_SendData(peer.client->handle, buffer));
    }
    g_discard = false;
}

void Memcpy(benchmark::State &state, const RequestFn &request) {
    std::vector<uint8_t> frame;
    {
        Peer peer;
        if (!peer.Ready()) return state.SkipWithError("no connection");
        frame = FrameOf(peer, request);
    }
    if (frame.empty()) return state.SkipWithError("request failed");
    std::vector<uint8_t> out(frame.size());
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Eleven phone-preference elements: a leading byte and a number.
std::vector<std::string> PreferenceTexts() {
    std::vector<std::string> t;
    for (int i = 0; i < 11; ++i)
        t.push_back(std::string(1, char(i + 1)) + "0301234567" + char('0' + i));
    return t;
}
const std::vector<std::string> kPreferenceTexts = PreferenceTexts();
std::vector<char *> PreferenceEntries() {
    std::vector<char *> e;
    for (const auto &t : kPreferenceTexts) e.push_back(const_cast<char *>(t.c_str()));
    e.push_back(nullptr);
    return e;
}
const std::vector<char *> kPreferenceEntries = PreferenceEntries();

struct Case {
    const char *name;
    RequestFn request;
};
const Case kCases[] = {
    {"Register_8B", [](ctel_Client *c) { return ctel_RegisterReq(c, 9, 5); }},
    {"DiversionSet_72B",
     [](ctel_Client *c) {
         return ctel_DiversionSetReq(c, 1, 0x203, 4, "0301234567", "Anrufbeantworter", "", 5);
     }},
    {"PhonePreferences11_244B",
     [](ctel_Client *c) {
         return ctel_PhonePreferencesReq(c, 11, kPreferenceEntries.data(), 1, 2, 3, 4, 5, 6);
     }},
};

// Prints the table as usual, then request / memcpy and request / transport.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                ns_[r.run_name.str()] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ns_[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nns per frame               request transport  req/trans |"
                    "  encode    copy enc/copy |  memcpy enc-copy\n");
        for (const Case &c : kCases) {
            const std::string n = c.name;
            const double req = ns_["Request/" + n], tr = ns_["Transport/" + n];
            const double enc = ns_["Encode/" + n], cp = ns_["Copy/" + n];
            const double mc = ns_["Memcpy/" + n];
            if (req == 0 || tr == 0 || enc == 0 || cp == 0 || mc == 0) continue;
            std::printf("%-24s %9.1f %9.1f %9.2fx | %7.1f %7.1f %7.2fx | %7.1f %8.1f\n", c.name,
                        req, tr, req / tr, enc, cp, enc / cp, mc, enc - cp);
        }
        std::printf("req/trans: whole request against the ready-made frame sent the same way.\n"
                    "enc/copy: the same without the send (buffer allocated, filled, released).\n"
                    "enc-copy: what writing the fields costs beyond a memcpy of the frame.\n");
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
    for (const Case &c : kCases) {
        benchmark::RegisterBenchmark(("Request/" + std::string(c.name)).c_str(), Request,
                                     c.request);
        benchmark::RegisterBenchmark(("Transport/" + std::string(c.name)).c_str(), Transport,
                                     c.request);
        benchmark::RegisterBenchmark(("Encode/" + std::string(c.name)).c_str(), Encode, c.request);
        benchmark::RegisterBenchmark(("Copy/" + std::string(c.name)).c_str(), Copy, c.request);
        benchmark::RegisterBenchmark(("Memcpy/" + std::string(c.name)).c_str(), Memcpy, c.request);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
