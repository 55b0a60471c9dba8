// monitor: every event as it arrives, until interrupted.
#include <cstdint>
#include <limits>

#include "commands.h"

namespace cli {

namespace {

// Declares the monitor subcommand. Parsing fills one shared MonitorArgs, and the callback only
// puts a closure into sel; when that closure is run with a Session, it registers unless told not
// to, then hands control to Session::Monitor and turns a result other than kExitOk into a
// CliError.
struct MonitorArgs {
    uint32_t count = 0;  // 32 bits: CLI11 takes "-1" for a 64-bit number
    int duration = -1;
    bool noRegister = false;
};

}  // namespace

void AddMonitorCommand(CLI::App &app, Selected &sel) {
    auto a = std::make_shared<MonitorArgs>();
    auto *cmd =
        app.add_subcommand("monitor", "Print every event as it arrives until interrupted (Ctrl-C)");
    AddU32(*cmd, "--count", a->count, "stop after this many events (0: no limit)")
        ->capture_default_str();
    cmd->add_option("--duration", a->duration, "stop after this many ms (-1: no limit)")
        ->capture_default_str()
        ->check(CLI::Range(-1, std::numeric_limits<int>::max()));
    cmd->add_flag("--no-register", a->noRegister,
                  "do not register first (notices meant for a user's application then stay away)");
    // CLI11 writes through references into *a, so the closure shares ownership to keep it alive
    // after this function returns.
    cmd->callback([&sel, a] {
        sel.monitor = true;
        sel.run = [a](Session &s) {
            if (!a->noRegister) s.Register();
            const int code = s.Monitor(a->count, a->duration);
            if (code != kExitOk) throw CliError(code, "monitor ended");
        };
    });
}

}  // namespace cli
