/* The tool's start-up with nothing around it, for information: a C client
 * without the C++ runtime or any library but the C library, sending the
 * user-list request as `ctel users` does and reading the answer; with
 * --version it only starts and prints a line. bench/startup_bench times it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* The bytes `ctel users` sends (ctel --trace=full users shows them). */
static const uint8_t kUserListRequest[] = {0x04, 0x00, 0x09, 0x00};

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        puts("startup_bare");
        return 0;
    }
    const char *root = getenv("TELMUX_ROOT");
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (snprintf(addr.sun_path, sizeof addr.sun_path, "%s/var/tmp/telmux", root ? root : "") >=
        (int)sizeof addr.sun_path)
        return 1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (const struct sockaddr *)&addr, sizeof addr) != 0) return 1;
    if (write(fd, kUserListRequest, sizeof kUserListRequest) != (ssize_t)sizeof kUserListRequest)
        return 1;
    uint8_t answer[1024];
    size_t have = 0;
    while (have < 2 || have < (size_t)(answer[0] | (answer[1] << 8))) {
        const ssize_t r = read(fd, answer + have, sizeof answer - have);
        if (r <= 0) return 1;
        have += (size_t)r;
    }
    close(fd);
    printf("answer of %zu bytes, type %d\n", have, answer[2]);
    return 0;
}
