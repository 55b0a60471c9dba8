// A forked child process for tests of behaviour across processes, with a
// pipe each way to hand it steps and to hear from it.
//
// The child runs a function and leaves with _exit(its result); it never
// returns into the test framework. A child still running when its
// ChildProcess goes out of scope is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>

namespace libctel::test {

class ChildProcess;

// The child's ends of the pipes.
struct ChildSide {
    int fromParent;
    int toParent;
    // Sends one value to the parent; false when it cannot.
    bool Tell(int32_t value) const { return write(toParent, &value, sizeof value) == sizeof value; }
    // Waits for the parent's next value; -1 when the parent has gone.
    int32_t Wait() const {
        int32_t value = -1;
        return read(fromParent, &value, sizeof value) == sizeof value ? value : -1;
    }
};

class ChildProcess {
public:
    explicit ChildProcess(const std::function<int(const ChildSide &)> &body) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            _exit(body(ChildSide{down[0], up[1]}));
        }
        close(down[0]);
        close(up[1]);
        toChild_ = down[1];
        fromChild_ = up[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Reap();
        }
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool Started() const { return pid_ > 0; }
    bool Tell(int32_t value) const { return write(toChild_, &value, sizeof value) == sizeof value; }
    // The child's next value; -1 when it has gone without one.
    int32_t Hear() const {
        int32_t value = -1;
        return read(fromChild_, &value, sizeof value) == sizeof value ? value : -1;
    }
    // Kills the child at once (SIGKILL) and reaps it.
    void Kill() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }
    // Waits for the child to end; its exit code, or -1 when it did not exit.
    int Join() {
        Reap();
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    void Reap() {
        if (reaped_ || pid_ <= 0) return;
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

}  // namespace libctel::test
