/*
 * Builds, sends and decodes length-prefixed frames over Unix stream sockets, and manages the child
 * process at the other end. A test makes a directory, starts the process under it, then connects
 * to the socket paths derived from that root. Requests go out through Client::Send; replies come
 * back whole through Client::Frame and are read by field name through the protocol's layout
 * tables. Frame, Raw and Control share one deadline-bound read helper. Process exit codes follow
 * the shell's convention, and the stored pid is cleared once the child is collected, so it is
 * signalled only while still owned.
 */
#include "sim_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "protocol/messages.h"
#include "support/hex.h"

namespace simtest {
namespace {

// The field called name: in the header, then in the event's layout.
bool Find(const Bytes &frame, std::string_view name, libctel::layout::Field &out) {
    // The header is walked first, so a header field wins over an event field of the same name. The
    // walk also picks up the type, which selects the event layout to search next.
    libctel::layout::Walker header(libctel::msg::kHeaderLayout, frame, 0);
    int64_t type = -1;
    while (header.Next(out)) {
        if (out.name == name) return true;
        if (out.name == "type") type = out.value;
    }
    const libctel::msg::Event *e =
        type >= 0 ? libctel::msg::EventOf(static_cast<uint8_t>(type)) : nullptr;
    return e != nullptr && libctel::layout::FindField(e->layout, frame, name, out);
}

int ConnectTo(const std::string &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes; false on timeout or end of stream.
bool ReadExact(int fd, uint8_t *out, std::size_t n, int timeoutMs) {
    // One deadline covers all n bytes, so a peer that trickles data cannot stretch the wait.
    // Asking for n - got at most leaves the bytes of a following frame in the socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

Bytes H(const char *hex) { return libctel::test::Hex(hex); }

Bytes Req(uint8_t type, const Bytes &payload) {
    // The length counts the four header bytes too and is stored low byte first: a 300-byte payload
    // gives 304, sent as 30 01. It has to fit 16 bits, so the payload may hold at most 65531
    // bytes. Byte 3, the class, stays zero.
    Bytes f(payload.size() + 4);
    f[0] = static_cast<uint8_t>(f.size() & 0xff);
    f[1] = static_cast<uint8_t>(f.size() >> 8);
    f[2] = type;
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    return f;
}

Bytes Answer(uint8_t type, const Bytes &payload, uint8_t cls) {
    Bytes f = Req(type, payload);
    f[3] = cls;
    return f;
}

int64_t Field(const Bytes &frame, std::string_view name) {
    libctel::layout::Field f;
    return Find(frame, name, f) ? f.value : -1;
}

std::string Text(const Bytes &frame, std::string_view name) {
    libctel::layout::Field f;
    if (!Find(frame, name, f)) return {};
    return std::string(f.bytes.begin(), f.bytes.end());
}

std::string Message(const Bytes &frame) {
    const int64_t type = Field(frame, "type");
    if (type < 0) return {};
    const libctel::msg::Event *e = libctel::msg::EventOf(static_cast<uint8_t>(type));
    return e != nullptr ? std::string(e->name) : "type " + std::to_string(type);
}

Bytes Txt(const std::string &s, std::size_t width) {
    Bytes b(s.begin(), s.end());
    // Text longer than width is kept whole, not cut.
    if (b.size() < width) b.resize(width, 0);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/telmuxd-sim-test.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

SimProcess::SimProcess(const std::string &root, std::vector<std::string> args, bool wait,
                       unsigned maxFds)
    : socket_(root + "/var/tmp/telmux") {
    static int started = 0;  // each run keeps its own log
    log_ = root + "/sim" + std::to_string(++started) + ".log";
    int ready[2] = {-1, -1};
    // Close-on-exec keeps both original pipe ends out of the new program; the copy made on
    // descriptor 3 lacks the flag and survives. Once the parent closes its write end, the child's
    // death shows up as end of file.
    if (wait && ::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("TELMUX_ROOT", root.c_str(), 1);
        const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logFd > 2) {
            ::dup2(logFd, 2);
            ::close(logFd);
        }
        if (maxFds != 0) {
            // Soft and hard limits are set alike, so an unprivileged child cannot raise its own
            // limit again.
            const rlimit limit{maxFds, maxFds};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char *> argv{const_cast<char *>(TELMUXD_SIM)};
        // These strings must outlive the block below, because argv keeps pointers into them until
        // execv.
        std::string readyArg = "--ready-fd", readyFd = "3";
        if (wait) {
            ::dup2(ready[1], 3);
            argv.push_back(readyArg.data());
            argv.push_back(readyFd.data());
        }
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(TELMUXD_SIM, argv.data());
        ::_exit(127);
    }
    // Without wait the sockets may not exist yet on return, and a failed exec shows only later, as
    // status 127 from Wait.
    if (!wait) return;
    ::close(ready[1]);
    // The simulator writes "ready" once both sockets listen; end of file
    // without it means it failed.
    char buf[16] = {};
    std::size_t got = 0;
    // Six is the length of "ready" plus its newline, which may arrive in pieces. The ten seconds
    // apply to each poll, not to the whole loop.
    while (got < 6) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::read(ready[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(ready[0]);
    if (std::string(buf, got) != "ready\n")
        throw std::runtime_error("the simulator did not come up: " + LogText());
}

SimProcess::~SimProcess() {
    if (pid_ > 0) Stop(SIGKILL);
}

int SimProcess::Wait() {
    // 500 tries with 10 ms sleeps give the process about five seconds. A child already collected
    // yields -1 at once.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The kernel may reuse a collected pid, so it is forgotten here. A death by signal is
            // reported as 128 plus its number: SIGKILL, 9, gives 137.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int SimProcess::Stop(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    const int status = Wait();
    // Real statuses are never negative, so -1 means the process outlasted the wait. It is then
    // killed and collected, but the caller still gets -1.
    if (status == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    return status;
}

std::string SimProcess::LogText() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double SimProcess::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    // The command name may itself hold spaces and parentheses, so fields are counted from the last
    // closing one. Once the process has been collected there is no file to read and the result is
    // 0.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command name: state, then fields 4 to 13, utime and stime.
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 13; ++i) rest >> field;
    unsigned long long user = 0, system = 0;
    rest >> user >> system;
    // The kernel counts in clock ticks: at 100 per second, 250 ticks are 2.5 seconds.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t SimProcess::PeakRssKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

std::unique_ptr<Client> Client::TryConnect(const std::string &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // A blocking connect would sleep while the listener's queue is full; a non-blocking one fails
    // with EAGAIN instead. Blocking mode is restored after connecting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        if (errno == EAGAIN) return nullptr;
        throw std::runtime_error("cannot connect to " + path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The constructor taking a descriptor is private, which rules out std::make_unique.
    return std::unique_ptr<Client>(new Client(fd));
}

Client::Client(const std::string &path) : fd_(ConnectTo(path)) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to " + path);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

void Client::Send(const Bytes &b) {
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the test
    // program. A short count is treated as failure too.
    if (::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(b.size()))
        throw std::runtime_error("send failed");
}

Bytes Client::Frame(int timeoutMs) {
    uint8_t len[2];
    if (!ReadExact(fd_, len, 2, timeoutMs)) return {};
    // The length includes its own two bytes: 08 00 means six more to read. Each of the two reads
    // gets the full timeoutMs.
    const std::size_t n = len[0] | len[1] << 8;
    // A length of 0 or 1 still returns its two bytes, which keeps it distinct from the empty
    // result for no frame.
    Bytes f(std::max<std::size_t>(n, 2));
    f[0] = len[0];
    f[1] = len[1];
    if (n > 2 && !ReadExact(fd_, f.data() + 2, n - 2, timeoutMs)) return {};
    return f;
}

Bytes Client::Raw(std::size_t n, int timeoutMs) {
    Bytes b(n);
    if (!ReadExact(fd_, b.data(), n, timeoutMs)) return {};
    return b;
}

bool Client::ClosedByPeer(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r == 0) return true;
        // A Unix socket closed with data still unread gives its peer a reset instead of end of
        // file, so that counts as closed.
        if (r < 0) return errno == ECONNRESET;
    }
}

bool Client::HungUp(int timeoutMs) {
    pollfd p{fd_, 0, 0};  // POLLHUP is reported whatever was asked
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

std::vector<Bytes> Client::Register(uint8_t app, uint16_t userId, uint8_t endpoint) {
    // The user id goes low byte first: user 1 and endpoint 5 make the payload 01 00 05 followed by
    // app.
    Send(Req(0, {static_cast<uint8_t>(userId), static_cast<uint8_t>(userId >> 8), endpoint, app}));
    std::vector<Bytes> before;
    // An empty frame, from a timeout or a closed peer, ends the loop and leads to the throw. The
    // size check also guards the read of the type byte.
    for (Bytes f = Frame(); f.size() >= 4; f = Frame()) {
        // The answer itself is dropped without a look at its class or payload.
        if (f[2] == 0) return before;
        before.push_back(f);
    }
    throw std::runtime_error("no register answer");
}

std::string Control(const std::string &path, const std::string &line) {
    const int fd = ConnectTo(path);
    if (fd < 0) return "(no control socket)";
    const std::string out = line + "\n";
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string answer;
    uint8_t c;
    // Reading single bytes stops exactly at the newline, which is not stored. Each byte has its
    // own two seconds; on a timeout or close, whatever arrived so far is returned.
    while (answer.size() < 65536 && ReadExact(fd, &c, 1, 2000) && c != '\n')
        answer.push_back(static_cast<char>(c));
    ::close(fd);
    return answer;
}

CtlRun RunCtl(const std::string &root, const std::vector<std::string> &args) {
    // Files take output of any size without the parent having to drain a pipe while it waits. Each
    // run truncates them, so runs under one root must not overlap.
    const std::string out = root + "/ctl.out", err = root + "/ctl.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TELMUX_ROOT", root.c_str(), 1);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        // 126 marks failed redirection setup, 127 a failed exec.
        if (o < 0 || e < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<std::string> words{TELMUXD_SIM, "ctl"};
        // All words are added before pointers to them are taken, since growing the vector could
        // move the strings.
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(TELMUXD_SIM, argv.data());
        ::_exit(127);
    }
    CtlRun r;
    int status = 0;
    // There is no time limit here: the call blocks until the command ends, and a wait interrupted
    // by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto slurp = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace simtest
