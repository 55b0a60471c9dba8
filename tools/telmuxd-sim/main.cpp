// telmuxd-sim: a simulated telmux daemon for development machines.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_client.h"
#include "control_commands.h"
#include "data.h"
#include "faults.h"
#include "replay.h"
#include "scenario.h"
#include "server.h"
#include "sim.h"
#include "state.h"
#include "tap.h"

namespace {

constexpr const char kDefaultSocket[] = "/var/tmp/telmux";

// Global because a signal handler gets no argument of its own. main fills it before it installs
// the handler; the read end goes to Server::Run.
int stopPipe[2] = {-1, -1};

// Does nothing but write one byte, as few calls are allowed in a signal handler. The pipe does not
// block, so a full one cannot hang the handler; the byte is lost then, but others are already
// waiting to be read. errno is restored because the signal may land between a failed call and the
// code that looks at its errno.
extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
    errno = saved;
}

// Goes to stdout when help was asked for and to stderr after a usage error. The defaults are taken
// from a fresh sim::Limits, so the text follows the code; the arguments must stay in the order of
// the format's placeholders.
void Usage(std::FILE *to) {
    std::fprintf(
        to,
        "telmuxd-sim: a simulated telmux daemon with demo data, for trying and testing\n"
        "applications of the ctel library on a development machine.\n\n"
        "usage: telmuxd-sim [--socket PATH] [--control PATH] [--quiet | --verbose]\n"
        "                   [--data FILE] [--ready-fd N]\n"
        "                   [--max-connections N] [--max-queued BYTES]\n"
        "                   [--scenario FILE [--scenario-from-start] [--scenario-exit]]\n"
        "                   [--capture FILE] [--background]\n"
        "       telmuxd-sim --replay FILE [--replay-conn N] [--replay-timed] [--socket ...]\n"
        "       telmuxd-sim ctl [--socket PATH | --control PATH] [COMMAND ARG...]\n"
        "  --socket PATH   listen on PATH, as given (default %s, under\n"
        "                  $TELMUX_ROOT when set)\n"
        "  --control PATH  control socket (default: the socket path + \".ctl\")\n"
        "  --quiet         log fatal errors only\n"
        "  --verbose       log every frame as hex; no line is held back\n"
        "  --data FILE     start from the state in FILE (JSON) instead of the demo data\n"
        "  --ready-fd N    write \"ready\" and a newline to file descriptor N, then close\n"
        "                  it, once both sockets listen\n"
        "  --background    serve in the background: return once both sockets listen\n"
        "                  (status 0), or with the failure's status; stop it with\n"
        "                  telmuxd-sim ctl quit\n"
        "  --max-connections N  applications served at once (default %zu)\n"
        "  --max-queued BYTES   bytes queued to all connections together, with\n"
        "                  an optional K or M (default %zuM)\n"
        "  --scenario FILE run the timed control commands of FILE (\"at 2.0 ring 555\"),\n"
        "                  counted from the first registration\n"
        "  --scenario-from-start  count the times from the start instead\n"
        "  --scenario-exit exit when the file is done: 0 when every command answered\n"
        "                  ok, else 3\n"
        "  --capture FILE  write every frame, both directions, to FILE (pcapng)\n"
        "  --replay FILE   play one connection of a capture back to every client:\n"
        "                  each daemon frame after the client frames before it\n"
        "  --replay-conn N the connection to play (default: the capture's first)\n"
        "  --replay-timed  each daemon frame at its capture time instead\n"
        "  ctl             send one control command (or, with none, each line of stdin)\n"
        "                  and print the answers; exit 0 ok, 1 error, 2 usage,\n"
        "                  3 no simulator\n"
        "  --help          show this help and exit\n"
        "  --version       show the version and exit\n",
        kDefaultSocket, sim::Limits{}.maxConnections, sim::Limits{}.maxQueuedBytes / (1024 * 1024));
    std::fprintf(to, "control commands (ctl COMMAND, or \"at SECONDS COMMAND\" in a scenario):\n");
    for (const std::string &u : sim::ControlUsages()) std::fprintf(to, "  %s\n", u.c_str());
}

// The default path resolved the way the client's transport resolves it.
std::string DefaultSocket() {
    // kDefaultSocket starts with a slash, so trailing slashes of the root are removed first:
    // "/srv/x/" gives "/srv/x/var/tmp/telmux". An unset or empty variable and "/" all give the
    // plain default.
    const char *root = std::getenv("TELMUX_ROOT");
    std::string r = root ? root : "";
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r + kDefaultSocket;
}

// Tests wait for this line instead of polling the socket.
void SignalReady(int fd) {
    // A negative descriptor means that nobody asked for the signal.
    if (fd < 0) return;
    const char ready[] = "ready\n";
    // Leaves out the terminating NUL; Background compares the bytes it reads with exactly this
    // text.
    [[maybe_unused]] const ssize_t n = ::write(fd, ready, sizeof ready - 1);
    ::close(fd);
}

// --background: the parent returns once the child listens (0) or with the
// child's status when it fails first. The child leaves the terminal's
// session and standard input and output; its log stays on standard error.
// Returns -1 in the child, with readyFd set to the pipe to signal on.
int Background(int &readyFd) {
    // main calls this before it creates the stop pipe, the log or the server, so the fork
    // duplicates none of them.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "telmuxd-sim: error: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "telmuxd-sim: error: fork: %s\n", std::strerror(errno));
        return 1;
    }
    // The child keeps its working directory, so relative socket, data and capture paths still mean
    // what the user typed.
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        // If /dev/null cannot be opened, the child goes on with the standard input and output it
        // has.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::close(null);
        }
        // SignalReady writes to this end and closes it. If the child fails before that, its exit
        // closes the end instead, and the parent sees the end of the file.
        readyFd = ready[1];
        return -1;
    }
    ::close(ready[1]);
    char line[8] = {};
    ssize_t n;
    do {
        // Blocks until the child reports or exits. This works because the parent has closed its
        // own copy of the write end; with that still open, a dead child would leave the read
        // waiting forever.
        n = ::read(ready[0], line, sizeof line - 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    if (n > 0 && std::string_view(line, static_cast<std::size_t>(n)) == "ready\n") return 0;
    int status = 0;
    // Reached when the child ended without the ready line; collects its status, trying again when
    // a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that was killed by a signal, or that exited with 0 without ever being ready, still
    // counts as a failure and gives 1.
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 1;
}

// Returns the exit status so that callers can write return UsageError(...).
int UsageError(const std::string &what) {
    std::fprintf(stderr, "telmuxd-sim: %s\n", what.c_str());
    Usage(stderr);
    return 2;
}

// What --help and --version printed reached standard output, or status 1
// with the reason.
int Printed() {
    // Output is buffered, so a full disk or a closed descriptor may show up only at the flush;
    // ferror also catches a write that failed earlier. errno is cleared first so that a stale
    // value is not reported, and EIO stands in when no reason is known.
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "telmuxd-sim: cannot write the output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}

// Accepts 0 to 65535 and leaves fd unchanged on failure. end == s catches text without digits,
// *end catches trailing characters as in "3x", and errno catches a number too large for long.
// --replay-conn uses it too.
bool ParseFd(const char *s, int &fd) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < 0 || v > 65535) return false;
    fd = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string socketPath, controlPath, dataFile, scenarioFile, captureFile, replayFile;
    // 0 stands for "not given", which is why the option itself refuses 0.
    int replayConn = 0;
    bool replayTimed = false;
    bool scenarioFromStart = false, scenarioExit = false;
    int readyFd = -1;
    bool background = false;
    sim::Verbosity verbosity = sim::Verbosity::kNormal;
    sim::Limits limits;
    // Counts only as the first argument; in any other place "ctl" is an unknown option.
    const bool ctl = argc > 1 && std::string(argv[1]) == "ctl";
    std::vector<std::string> ctlWords;
    for (int i = ctl ? 2 : 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Once the command has begun, the remaining words belong to it unread. In "ctl requests
        // --json" the --json reaches the command and is not taken for an option of the program.
        if (ctl && !ctlWords.empty()) {
            ctlWords.push_back(a);
        } else if ((a == "--socket" || a == "--control") && hasValue) {
            (a == "--socket" ? socketPath : controlPath) = argv[++i];
        } else if (ctl && (a == "--help" || a == "-h")) {
            Usage(stdout);
            return Printed();
        } else if (ctl && !a.starts_with("--")) {
            ctlWords.push_back(a);
        } else if (ctl) {
            // Also the end for --socket or --control as the last word, since hasValue is false
            // then.
            return UsageError("unknown or incomplete option '" + a + "'");
        } else if (a == "--data" && hasValue) {
            dataFile = argv[++i];
        } else if (a == "--replay" && hasValue) {
            replayFile = argv[++i];
        } else if (a == "--replay-conn" && hasValue) {
            // argv[i] in the message is the value, because i has already moved on.
            if (!ParseFd(argv[++i], replayConn) || replayConn == 0)
                return UsageError("bad --replay-conn '" + std::string(argv[i]) + "'");
        } else if (a == "--replay-timed") {
            replayTimed = true;
        } else if (a == "--capture" && hasValue) {
            captureFile = argv[++i];
        } else if (a == "--scenario" && hasValue) {
            scenarioFile = argv[++i];
        } else if (a == "--scenario-from-start") {
            scenarioFromStart = true;
        } else if (a == "--scenario-exit") {
            scenarioExit = true;
        } else if (a == "--background") {
            background = true;
        } else if (a == "--ready-fd" && hasValue) {
            if (!ParseFd(argv[++i], readyFd))
                return UsageError("bad --ready-fd '" + std::string(argv[i]) + "'");
        } else if ((a == "--max-connections" || a == "--max-queued") && hasValue) {
            const std::optional<std::size_t> n = sim::ParseCount(argv[++i]);
            if (!n) return UsageError(a + " needs a positive number, not '" + argv[i] + "'");
            (a == "--max-connections" ? limits.maxConnections : limits.maxQueuedBytes) = *n;
        } else if (a == "--quiet") {
            verbosity = sim::Verbosity::kQuiet;
        } else if (a == "--verbose") {
            verbosity = sim::Verbosity::kVerbose;
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            return Printed();
        } else if (a == "--version") {
            std::printf("telmuxd-sim %s\n", SIM_VERSION);
            return Printed();
        } else {
            // An option that needs a value but is the last word fails its hasValue test and ends
            // here too.
            return UsageError("unknown or incomplete option '" + a + "'");
        }
    }
    // The control path is derived from the final socket path, so this order matters. The ctl form
    // goes through the same two lines and so finds a simulator started with the same --socket.
    if (socketPath.empty()) socketPath = DefaultSocket();
    if (controlPath.empty()) controlPath = socketPath + ".ctl";
    // The checks below concern the daemon's options, which the ctl form has refused already.
    if (ctl) return sim::RunCtl(controlPath, ctlWords);
    if (scenarioFile.empty() && (scenarioFromStart || scenarioExit))
        return UsageError("--scenario-from-start and --scenario-exit need --scenario");
    if (replayFile.empty() && (replayConn != 0 || replayTimed))
        return UsageError("--replay-conn and --replay-timed need --replay");
    // A replay builds no Sim, scenario or tap, so these options would have no effect.
    if (!replayFile.empty() && (!scenarioFile.empty() || !dataFile.empty() || !captureFile.empty()))
        return UsageError("--replay plays a capture alone: no --data, --scenario or --capture");
    if (background && readyFd >= 0)
        return UsageError("--background and --ready-fd: give one of them");
    // Forks after the last usage check, so such errors still reach the caller directly. A status
    // of 0 or more means this is the parent, which is done; the child gets -1 and carries on with
    // readyFd set.
    if (background) {
        if (const int status = Background(readyFd); status >= 0) return status;
    }

    // Must exist before the handlers are installed, as a signal may arrive right after.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "telmuxd-sim: error: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    // The zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking call. SIGPIPE is
    // ignored so that writing to a peer that has gone fails with an error and does not end the
    // process.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Declared outside the try block so that the catch clauses can use it. It also outlives the
    // server and the rest, and its destructor writes the summaries still held.
    sim::Log log(verbosity);
    try {
        if (!replayFile.empty()) {
            sim::Server server(socketPath, controlPath, log, limits);
            sim::Replayer replayer(server, log, capture::Read(replayFile), replayFile,
                                   static_cast<uint32_t>(replayConn), replayTimed);
            // Comes after the replayer is built, so the capture has been read before clients can
            // connect.
            server.Open();
            SignalReady(readyFd);
            server.Run(replayer, stopPipe[0]);
            log.Info("stopping");
            return 0;
        }
        sim::State start = dataFile.empty() ? sim::DemoState() : sim::LoadState(dataFile);
        // A bad scenario is refused whole, before anything listens.
        std::vector<sim::ScenarioStep> steps;
        if (!scenarioFile.empty()) steps = sim::LoadScenario(scenarioFile);
        // Declared before the tap, kit, simulator and scenario, and so destroyed after them; they
        // are built on top of it.
        sim::Server server(socketPath, controlPath, log, limits);
        std::optional<sim::CaptureTap> tap;
        if (!captureFile.empty()) tap.emplace(server, captureFile, log);
        // The kit sits next to the simulator's logic, so a capture shows the
        // frames as the faults made them.
        sim::TestKit kit(tap ? static_cast<sim::Transport &>(*tap) : server, log);
        // The simulator's transport is the kit. Outgoing frames pass from the simulator through
        // the kit and, with --capture, the tap to the server.
        sim::Sim simulator(kit, log, std::move(start));
        // Without this, sim.kit() stays unset and the kit's commands answer with an error.
        simulator.SetKit(kit);
        std::optional<sim::ScenarioRunner> scenario;
        // The way in is built from the inside out: listener names the innermost receiver and is
        // replaced by each layer put around it. With all options the order is tap, kit, scenario,
        // simulator.
        sim::Listener *listener = &simulator;
        if (!scenarioFile.empty())
            listener = &scenario.emplace(simulator, std::move(steps), scenarioFile,
                                         scenarioFromStart, scenarioExit);
        // Hands over the inner listener before the variable is pointed at the kit; the other way
        // round the kit would be given itself.
        kit.Attach(simulator, *listener);
        listener = &kit;
        if (tap) {
            // The same order holds for the tap, which is given the kit before it becomes the
            // listener.
            tap->SetListener(*listener);
            listener = &*tap;
        }
        // Opens once the whole chain is connected, so the first client finds it complete.
        server.Open();
        // Must follow Open: whoever waits for the line may connect at once.
        SignalReady(readyFd);
        server.Run(*listener, stopPipe[0]);
        log.Info("stopping");
        // The scenario's result becomes the exit status with --scenario-exit alone; otherwise a
        // finished run ends with 0.
        if (scenario && scenarioExit) return scenario->status();
    } catch (const sim::SetupError &e) {
        // Log::Error ignores the verbosity, so the reason appears even with --quiet.
        log.Error(std::string("error: ") + e.what());
        return 1;
    } catch (const std::exception &e) {
        // The steps of the simulation answer their own failures; this is
        // the loop's (out of memory): a message and status 1, not an abort.
        log.Error(std::string("error: ") + e.what());
        return 1;
    }
    return 0;
}
