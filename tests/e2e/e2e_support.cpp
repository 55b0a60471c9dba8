/*
 * Runs programs as child processes for end-to-end tests, collects what they print and cleans up
 * after them. Children start through one fork-and-exec helper, which hands back the process id and
 * the parent's pipe ends. The long-running simulator is started, paused and stopped by signals,
 * while short runs are fed input, drained and reaped into a Result that tests read as JSON lines.
 * Root sets an environment variable that children inherit, so it must exist before they are
 * spawned. Loop and App do the in-process side: they turn the message loop until a condition holds
 * and record client events in a log.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

long Since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// fork + exec with stdin, stdout and stderr on pipes.
pid_t Spawn(const std::string &program, const std::vector<std::string> &args, int *in, int *out,
            int *err) {
    // The pipe ends are close-on-exec, but the copies dup2 puts on 0, 1 and 2 are not, so only
    // those survive execv. Otherwise the child would hold the write end of its own stdin and never
    // read end of file there. The parent closes its copies of the child's ends for the same
    // reason: its reads end only when no writer is left.
    int pin[2], pout[2], perr[2];
    if (::pipe2(pin, O_CLOEXEC) != 0 || ::pipe2(pout, O_CLOEXEC) != 0 ||
        ::pipe2(perr, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that dies takes its simulator and its ctel with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pin[0], 0);
        ::dup2(pout[1], 1);
        ::dup2(perr[1], 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pin[0]);
    ::close(pout[1]);
    ::close(perr[1]);
    *in = pin[1];
    *out = pout[0];
    *err = perr[0];
    return pid;
}

// Follows the shell convention for signals: a child killed by SIGKILL (9) gives 128 + 9 = 137.
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Root::Root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ctel-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    ::setenv("TELMUX_ROOT", path_.c_str(), 1);
}

Root::~Root() {
    ::unsetenv("TELMUX_ROOT");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Sim::~Sim() {
    if (running()) Stop(SIGTERM);
}

// False after a successful spawn leaves pid_ set, so Wait can still fetch the exit code and Stop
// can still end the process.
bool Sim::Start(std::vector<std::string> args, const std::string &logPath) {
    int in = -1, out = -1, err = -1;
    args.insert(args.begin(), {"--quiet", "--ready-fd", "1"});
    if (logPath.empty()) {
        pid_ = Spawn(TELMUXD_SIM, args, &in, &out, &err);
    } else {
        // The shell hands its process over to the simulator, log file and all.
        args.push_back("--verbose");
        // After -c and the script, sh assigns $0 to the simulator and $1 to the log path; shift
        // then drops the log path, so "$@" holds just the simulator's arguments. exec keeps the
        // process id, so signals sent to pid_ reach the simulator itself.
        std::vector<std::string> sh = {"-c", "log=$1; shift; exec \"$0\" \"$@\" 2>\"$log\"",
                                       TELMUXD_SIM, logPath};
        sh.insert(sh.end(), args.begin(), args.end());
        pid_ = Spawn("/bin/sh", sh, &in, &out, &err);
    }
    ::close(in);
    ::close(err);
    if (pid_ < 0) return false;
    // "ready" on stdout once both sockets listen; end of file without it
    // means it failed.
    std::string got;
    const auto start = Clock::now();
    // The 10 s limit is checked between polls of up to 1 s each, so a silent start can take
    // slightly longer to fail.
    while (got.find('\n') == std::string::npos && Since(start) < 10000) {
        pollfd p{out, POLLIN, 0};
        const int r = ::poll(&p, 1, 1000);
        if (r < 0) break;
        if (r == 0) continue;
        char buf[64];
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out);
    return got == "ready\n";
}

// Blocks until the child is gone, however long it takes to react to sig. Clearing pid_ afterwards
// makes a second call do nothing.
void Sim::Stop(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    // A paused one takes sig once it runs again. Only then: a SIGCONT
    // later would cancel the stop of the sanitizer's leak check at exit.
    if (paused_) ::kill(pid_, SIGCONT);
    paused_ = false;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool Sim::Pause() {
    int status = 0;
    paused_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
    // kill returns before the stop has taken effect. WUNTRACED makes waitpid report the stop too,
    // so true means the process really stands still; if it exited instead, WIFSTOPPED gives false.
    return paused_ && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
}

// Polls every 10 ms for the exit. Past the limit the process is killed and the result is -1, the
// same as when there is none to wait for.
int Sim::Wait(int limitMs) {
    const auto start = Clock::now();
    while (pid_ > 0 && Since(start) < limitMs) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return ExitCode(status);
        }
        ::usleep(10000);
    }
    if (pid_ > 0) Stop(SIGKILL);
    return -1;
}

SilentDaemon::SilentDaemon(const std::string &socketPath) : path_(socketPath) {
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // One byte less than the array is copied into the zeroed struct, so the path stays
    // null-terminated.
    std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Connections wait in the backlog, accepted by nobody: connect succeeds,
    // requests are taken by the kernel, and no answer ever comes.
    EXPECT_EQ(::listen(fd_, 16), 0);
}

SilentDaemon::~SilentDaemon() {
    ::close(fd_);
    ::unlink(path_.c_str());
}

// A last line without a newline counts too, and empty lines are skipped. A line that fails to
// parse is recorded as a test failure, and the lines after it are still returned.
std::vector<nlohmann::json> Result::Json() const {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        try {
            lines.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception &e) {
            ADD_FAILURE() << "not a JSON line: " << line << " (" << e.what() << ")";
        }
    }
    return lines;
}

// Gives the first match, or a JSON null when no line has that event.
nlohmann::json Result::Event(const std::string &name) const {
    for (const nlohmann::json &j : Json())
        if (j.value("event", "") == name) return j;
    return nullptr;
}

Result RunCtel(const std::vector<std::string> &args, const std::string &input, int limitMs) {
    CtelProcess p(args, input);
    // Signal 0 means none is sent: the program gets limitMs to end by itself.
    return p.Finish(0, limitMs);
}

Result RunSimCtl(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"ctl"};
    all.insert(all.end(), args.begin(), args.end());
    CtelProcess p(all, "", TELMUXD_SIM);
    return p.Finish(0, 10000);
}

void KeepJsonLines(const std::string &out) {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr || out.empty()) return;
    static std::string opened;  // the test whose file this process started
    const std::string path =
        std::string(E2E_JSON_DIR) + "/" + test->test_suite_name() + "." + test->name() + ".jsonl";
    std::filesystem::create_directories(E2E_JSON_DIR);
    // The first write of a test replaces the file of an earlier run; further writes in the same
    // test append, because opened then equals path.
    std::ofstream file(path, opened == path ? std::ios::app : std::ios::trunc);
    opened = path;
    file << out;
    if (out.back() != '\n') file << '\n';
}

CtelProcess::CtelProcess(const std::vector<std::string> &args, const std::string &input,
                         const char *program)
    : args_(args), ctel_(std::string(program) != TELMUXD_SIM) {
    int in = -1;
    pid_ = Spawn(program, args, &in, &out_, &err_);
    if (!input.empty()) {
        EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in);
}

CtelProcess::~CtelProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Polls once and reads at most 4096 bytes per stream, so callers loop. owners points back at out_
// or err_, so end of file can mark that member -1 and later calls leave it out.
void CtelProcess::Drain(int timeoutMs) {
    pollfd fds[2];
    int *owners[2];
    std::string *sinks[2];
    nfds_t n = 0;
    for (int *fd : {&out_, &err_}) {
        if (*fd < 0) continue;
        fds[n] = {*fd, POLLIN, 0};
        owners[n] = fd;
        sinks[n++] = fd == &out_ ? &r_.out : &r_.err;
    }
    // With both streams closed there is nothing to poll; sleeping keeps a caller that still waits
    // for the exit from spinning.
    if (n == 0) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
    }
    if (::poll(fds, n, timeoutMs) <= 0) return;
    char buf[4096];
    for (nfds_t i = 0; i < n; ++i) {
        // POLLHUP can arrive with data still in the pipe, so it leads to a read as well; the
        // stream is closed only once read returns no bytes.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            sinks[i]->append(buf, static_cast<std::size_t>(got));
        } else {
            ::close(fds[i].fd);
            *owners[i] = -1;
        }
    }
}

bool CtelProcess::WaitForOutput(const std::string &text, int timeoutMs) {
    const auto start = Clock::now();
    // Searches all stdout gathered so far, so text split over two reads is found and text printed
    // before the call counts. stderr is drained alongside, so a full pipe there cannot stall the
    // child.
    while (r_.out.find(text) == std::string::npos) {
        if (Since(start) > timeoutMs || (out_ < 0 && err_ < 0)) return false;
        Drain(20);
    }
    return true;
}

Result CtelProcess::Finish(int sig, int timeoutMs) {
    const auto start = Clock::now();
    if (sig != 0) ::kill(pid_, sig);
    int status = 0;
    bool reaped = false;
    // Exit alone is not enough, as the last output may still sit in the pipes. The loop ends once
    // the child is reaped and both streams have reached end of file.
    while (!reaped || out_ >= 0 || err_ >= 0) {
        if (!reaped && ::waitpid(pid_, &status, WNOHANG) == pid_) reaped = true;
        if (!reaped && Since(start) > timeoutMs) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            // On timeout the result carries -1 and the output read so far, and no JSON lines are
            // kept.
            r_.exitCode = -1;
            r_.ms = Since(start);
            return r_;
        }
        Drain(reaped ? 100 : 10);
    }
    pid_ = -1;
    r_.exitCode = ExitCode(status);
    r_.ms = Since(start);
    if (ctel_ && std::find(args_.begin(), args_.end(), "--json") != args_.end())
        KeepJsonLines(r_.out);
    return r_;
}

bool Loop::RunUntil(const std::function<bool()> &pred, int timeoutMs) {
    const auto start = Clock::now();
    while (!pred()) {
        const long left = timeoutMs - Since(start);
        if (left <= 0) return false;
        // Hands over at most 50 at a time so that pred is tested again in between: with 120 left
        // it passes 50, with 30 left it passes 30.
        msgio_SocketList_Run(list_, static_cast<int32_t>(left < 50 ? left : 50));
    }
    return true;
}

void Loop::RunFor(int ms) {
    const auto start = Clock::now();
    long left;
    while ((left = ms - Since(start)) > 0) msgio_SocketList_Run(list_, static_cast<int32_t>(left));
}

int32_t App::Connect(Loop &loop, uint32_t appId) {
    // Works on a copy, so h keeps the test's own OnClosed and a second Connect does not wrap the
    // wrapper. The lambda holds this, so the App must not move or die while the client can still
    // call it.
    ctel::Handlers handlers = h;
    auto onClosed = handlers.OnClosed;
    handlers.OnClosed = [this, onClosed](int32_t reason, int32_t err) {
        closed = true;
        closeReason = reason;
        log.push_back("Closed " + std::to_string(reason));
        if (onClosed) onClosed(reason, err);
    };
    client.SetHandlers(std::move(handlers));
    return client.Connect(appId, loop.list());
}

bool App::Saw(const std::string &prefix) const { return Count(prefix) > 0; }

std::size_t App::Count(const std::string &prefix) const {
    std::size_t n = 0;
    // rfind from position 0 can match only at the start of a line. "Closed 1" therefore counts
    // "Closed 12" as well, and an empty prefix counts every line.
    for (const std::string &l : log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace e2e
