// The floor of the ctel tool's start-up: a small C++ client that links what
// ctel links from outside the project (Mini-XML, SQLite, expat and the C++
// runtime) and, as `ctel users` does, sends the user-list request to the
// daemon and reads its answer. With --version it only starts, prints a line
// and ends, as `ctel --version` does. bench/startup_bench times both.
#include <expat.h>
#include <mxml.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The bytes `ctel users` sends (ctel --trace=full users shows them).
constexpr uint8_t kUserListRequest[] = {0x04, 0x00, 0x09, 0x00};

int Fail(const std::string &what) {
    std::cerr << "startup_floor: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    // One call into each library, so that each is loaded and bound as in ctel.
    const std::string versions = std::string("sqlite ") + sqlite3_libversion() + ", " +
                                 XML_ExpatVersion() + ", Mini-XML " +
                                 (mxmlGetType(nullptr) == MXML_IGNORE ? "loaded" : "?");
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::cout << "startup_floor (" << versions << ")\n";
        return 0;
    }
    const char *root = std::getenv("TELMUX_ROOT");
    const std::string path = std::string(root != nullptr ? root : "") + "/var/tmp/telmux";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return Fail("socket path too long");
    path.copy(addr.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return Fail("cannot connect to " + path);
    if (write(fd, kUserListRequest, sizeof kUserListRequest) != sizeof kUserListRequest)
        return Fail("write");
    // The answer: one frame, its length in its first two bytes.
    uint8_t answer[1024];
    std::size_t have = 0;
    while (have < 2 || have < (answer[0] | (std::size_t{answer[1]} << 8))) {
        const ssize_t r = read(fd, answer + have, sizeof answer - have);
        if (r <= 0) return Fail("no answer");
        have += static_cast<std::size_t>(r);
    }
    close(fd);
    std::cout << "answer of " << have << " bytes, type " << int{answer[2]} << "\n";
    return 0;
}
