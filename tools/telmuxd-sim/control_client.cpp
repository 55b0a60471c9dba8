#include "control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/socket_path.h"
#include "server.h"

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

// Words are sent as they are, in quotes when they hold blanks or are
// empty, so each stays one argument. A word that the line cannot carry (a
// control character would end or break it, a quote has no escape) is
// refused: the reason, or "" with the line.
std::string Line(const std::vector<std::string> &words, std::string &line) {
    line.clear();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        for (char ch : w) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7f) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02x", c);
                return "word " + std::to_string(i + 1) + " holds the control character " + code;
            }
            if (c == '"') return "word " + std::to_string(i + 1) + " holds a double quote";
        }
        if (!line.empty()) line += ' ';
        line += w.empty() || w.find(' ') != std::string::npos ? "\"" + w + "\"" : w;
    }
    return {};
}

// The next line of stdin, without its newline; false at its end. A line
// longer than the control socket takes is read to its end but not kept.
bool NextLine(std::string &line, bool &tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') return true;
        any = true;
        if (line.size() < Server::kControlLineLimit)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    return any;
}

}  // namespace

int RunCtl(const std::string &controlPath, const std::vector<std::string> &words) {
    std::string line;
    if (const std::string e = Line(words, line); !e.empty()) {
        std::fprintf(stderr, "telmuxd-sim ctl: %s; nothing was sent\n", e.c_str());
        return kCtlUsage;
    }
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
    int status = kCtlOk;
    // Prints the answer to a line (or the refusal of one too long to send).
    auto ask = [&](const std::string &l, bool tooLong) {
        std::string answer;
        if (tooLong)
            answer = "error line over " + std::to_string(Server::kControlLineLimit) + " bytes";
        else if (!c.Ask(l, answer))
            return false;
        std::printf("%s\n", answer.c_str());
        status = answer == "ok" || answer.starts_with("ok ") ? kCtlOk : kCtlError;
        return true;
    };
    bool tooLong = false;
    bool served = true;
    if (!words.empty()) {
        served = ask(line, false);
    } else {
        while (served && NextLine(line, tooLong))
            if (!line.empty() || tooLong) served = ask(line, tooLong);
    }
    if (!served) {
        std::fprintf(stderr, "telmuxd-sim ctl: the simulator closed the connection\n");
        return kCtlNoSimulator;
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
