// telmuxd-sim: a simulated telmux daemon for development machines.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"
#include "sim.h"
#include "state.h"

namespace {

constexpr const char kDefaultSocket[] = "/var/tmp/telmux";

int stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
    errno = saved;
}

void Usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: telmuxd-sim [--socket PATH] [--control PATH] [--quiet | --verbose]\n"
                 "  --socket PATH   listen on PATH, as given (default %s, under\n"
                 "                  $TELMUX_ROOT when set)\n"
                 "  --control PATH  control socket (default: the socket path + \".ctl\")\n"
                 "  --quiet         log fatal errors only\n"
                 "  --verbose       log every frame as hex\n",
                 kDefaultSocket);
}

// The default path resolved the way the client's transport resolves it.
std::string DefaultSocket() {
    const char *root = std::getenv("TELMUX_ROOT");
    std::string r = root ? root : "";
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r + kDefaultSocket;
}

}  // namespace

int main(int argc, char **argv) {
    std::string socketPath, controlPath;
    sim::Verbosity verbosity = sim::Verbosity::kNormal;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--socket" || a == "--control") && i + 1 < argc) {
            (a == "--socket" ? socketPath : controlPath) = argv[++i];
        } else if (a == "--quiet") {
            verbosity = sim::Verbosity::kQuiet;
        } else if (a == "--verbose") {
            verbosity = sim::Verbosity::kVerbose;
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "telmuxd-sim: unknown or incomplete option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (socketPath.empty()) socketPath = DefaultSocket();
    if (controlPath.empty()) controlPath = socketPath + ".ctl";

    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "telmuxd-sim: error: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    sim::Log log(verbosity);
    try {
        sim::Server server(socketPath, controlPath, log);
        sim::Sim simulator(server, log, sim::DemoState());
        server.Open();
        server.Run(simulator, stopPipe[0]);
        log.Info("stopping");
    } catch (const sim::SetupError &e) {
        log.Error(std::string("error: ") + e.what());
        return 1;
    }
    return 0;
}
