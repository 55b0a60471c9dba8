#include "control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/socket_path.h"

namespace sim {
namespace {

class Connection {
public:
    explicit Connection(const std::string &path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (libctel::SocketPathTooLong(path)) {
            errno = ENAMETOOLONG;
            return;
        }
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    bool open() const { return fd_ >= 0; }

    // Sends one line and reads its answer line; false when the simulator
    // went away.
    bool Ask(const std::string &line, std::string &answer) {
        const std::string out = line + "\n";
        for (std::size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        answer.clear();
        for (;;) {
            const std::size_t nl = rx_.find('\n');
            if (nl != std::string::npos) {
                answer = rx_.substr(0, nl);
                rx_.erase(0, nl + 1);
                return true;
            }
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            rx_.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string rx_;
};

// Words are sent as they are, in quotes when they hold blanks.
std::string Line(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &w : words) {
        if (!line.empty()) line += ' ';
        line += w.find_first_of(" \t") != std::string::npos ? "\"" + w + "\"" : w;
    }
    return line;
}

}  // namespace

int RunCtl(const std::string &controlPath, const std::vector<std::string> &words) {
    Connection c(controlPath);
    if (!c.open()) {
        if (libctel::SocketPathTooLong(controlPath))
            std::fprintf(stderr, "telmuxd-sim ctl: %s\n",
                         libctel::SocketPathTooLongText(controlPath).c_str());
        else
            std::fprintf(stderr, "telmuxd-sim ctl: no simulator at %s: %s\n", controlPath.c_str(),
                         std::strerror(errno));
        return kCtlNoSimulator;
    }
    std::vector<std::string> lines;
    if (!words.empty()) {
        lines.push_back(Line(words));
    } else {
        for (std::string l; std::getline(std::cin, l);)
            if (!l.empty()) lines.push_back(l);
    }
    int status = kCtlOk;
    for (const std::string &l : lines) {
        std::string answer;
        if (!c.Ask(l, answer)) {
            std::fprintf(stderr, "telmuxd-sim ctl: the simulator closed the connection\n");
            return kCtlNoSimulator;
        }
        std::printf("%s\n", answer.c_str());
        status = answer == "ok" || answer.starts_with("ok ") ? kCtlOk : kCtlError;
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "telmuxd-sim ctl: cannot write the output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return kCtlError;
    }
    return status;
}

}  // namespace sim
