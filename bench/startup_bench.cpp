// The ctel tool's start-up, as scripts that call it in loops feel it: each
// program is started from here against telmuxd-sim in a fresh root, and
// timed from its start until it has ended:
//
//   users.ctel      ctel users: start, the user-list request, its answer
//   users.floor     startup_floor: the same request bytes and answer from a
//                   small C++ program linking the same outside libraries
//   users.bare      startup_bare: the same from C alone, for information
//   version.*       the same programs with --version: start-up alone
//
// Every case runs 30 times after 3 untimed runs, the cases taking turns;
// the figures are medians, wall time and the process's CPU time (user and
// system). The programs and the simulator are pinned to the two CPUs of the
// end-to-end benchmarks. Arguments: the paths of ctel, startup_floor,
// startup_bare and telmuxd-sim. Output: one JSON object, in milliseconds.
#include <fcntl.h>
#include <spawn.h>

#include "peer.h"

extern char **environ;

namespace {

constexpr int kWarmUp = 3;
constexpr int kRuns = 30;

struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> wallMs, cpuMs;
};

// Runs argv to its end, its output thrown away; false unless it exited 0.
bool RunOnce(const std::vector<std::string> &argv, double &wallMs, double &cpuMs) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = bench::Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    wallMs = bench::Seconds(t0, bench::Clock::now()) * 1e3;
    const auto ms = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
    };
    cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: startup_bench CTEL STARTUP_FLOOR STARTUP_BARE TELMUXD_SIM\n");
        return 2;
    }
    const std::string ctel = argv[1], floor = argv[2], bare = argv[3];
    const bench::Cpus cpus = bench::PickCpus();
    bench::Pin(cpus.reader);
    bench::Simulator sim(argv[4], cpus.peer);
    std::vector<Case> cases = {
        {"users.ctel", {ctel, "users"}, {}, {}},
        {"users.floor", {floor}, {}, {}},
        {"users.bare", {bare}, {}, {}},
        {"version.ctel", {ctel, "--version"}, {}, {}},
        {"version.floor", {floor, "--version"}, {}, {}},
        {"version.bare", {bare, "--version"}, {}, {}},
    };
    for (int run = 0; run < kWarmUp + kRuns; ++run) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            Case &c = cases[(run + k) % cases.size()];
            double wall = 0, cpu = 0;
            if (!RunOnce(c.argv, wall, cpu)) {
                std::fprintf(stderr, "startup_bench: %s failed\n", c.name.c_str());
                return 2;
            }
            if (run < kWarmUp) continue;
            c.wallMs.push_back(wall);
            c.cpuMs.push_back(cpu);
        }
    }
    bench::Results out;
    out.Add("runs", kRuns);
    for (const Case &c : cases) {
        out.Add(c.name + ".wall_ms", bench::Median(c.wallMs));
        out.Add(c.name + ".cpu_ms", bench::Median(c.cpuMs));
    }
    out.Print(stdout);
    return 0;
}
