// tam: the built-in answering machine, driven like one reached by phone:
// dial it, then send command strings; and its monitor value and status.
#include <string>
#include <vector>

#include "commands.h"

namespace cli {

namespace {

struct TamArgs {
    int number = 0;
    std::vector<std::string> commands;  // COMMAND[=ARG]
    uint32_t value = 0;
};

// The commands' strings, for the help text.
constexpr const char *kCommandHelp =
    "commands, each N or N=ARG: 0 *PM<arg>#, 1 *EP#, 2 *DM<arg>#, 3 *DMO#, 4 *ET#, 5 *DT#, "
    "6 *MA#, 7 *MR#, 8 *VP<L><n>#, 9 *PVP<L><n>#, 10 *DVP<L>#, 11 *RVP<L>#, 12 *ER# "
    "(L: the low byte of ARG, 1 A, 2 R, 3 E; n: ARG >> 8)";

struct TamCommand {
    uint32_t command = 0;
    uint32_t arg = 0;
};

TamCommand ParseCommand(const std::string &text) {
    const auto eq = text.find('=');
    TamCommand c;
    try {
        std::size_t used = 0;
        const std::string cmd = text.substr(0, eq);
        c.command = static_cast<uint32_t>(std::stoul(cmd, &used, 0));
        if (used != cmd.size()) throw std::invalid_argument(cmd);
        if (eq != std::string::npos) {
            const std::string arg = text.substr(eq + 1);
            const long long v = std::stoll(arg, &used, 0);
            if (used != arg.size() || v < INT32_MIN || v > UINT32_MAX) throw std::out_of_range(arg);
            c.arg = static_cast<uint32_t>(v);
        }
    } catch (const std::logic_error &) {
        throw CliError(kExitUsage, "tam: '" + text + "' is not N or N=ARG");
    }
    if (c.command > 12)
        throw CliError(kExitUsage, "tam: no command " + std::to_string(c.command) + " (0 to 12)");
    return c;
}

// The machine's number goes into its dial string, "**6<number>ZEBTAMMINI",
// which the library cuts after 19 characters: six digits fit.
CLI::Option *AddTamNumber(CLI::App &cmd, const std::string &name, int &number) {
    return cmd.add_option(name, number, "the machine's number, 0 to 999999")
        ->capture_default_str()
        ->check(CLI::Range(0, 999999));
}

// Dials the machine and takes what it says on answering.
void DialTam(Session &s, int number) {
    s.Register();
    s.Request("TamDial", [number](ctel::Session &c, auto done) {
        return c.TAM_DialReq(number, std::move(done));
    });
    s.Linger();
}

}  // namespace

void AddTamCommands(CLI::App &app, Selected &sel) {
    auto *tam = app.add_subcommand("tam", "The answering machine");
    tam->require_subcommand(1);
    {
        auto a = std::make_shared<TamArgs>();
        auto *cmd = tam->add_subcommand(
            "dial", "Dial the answering machine; shows its menu. The call stays up: end it with "
                    "ctel hangup");
        AddTamNumber(*cmd, "number", a->number);
        OnSelect(cmd, sel, [a](Session &s) { DialTam(s, a->number); });
    }
    {
        auto a = std::make_shared<TamArgs>();
        auto *cmd = tam->add_subcommand(
            "cmd", "Dial the answering machine, send commands and hang up; shows its answers");
        AddTamNumber(*cmd, "--number", a->number);
        cmd->add_option("commands", a->commands, kCommandHelp)->required();
        OnSelect(cmd, sel, [a](Session &s) {
            std::vector<TamCommand> cmds;
            for (const std::string &t : a->commands) cmds.push_back(ParseCommand(t));
            DialTam(s, a->number);
            for (const TamCommand &c : cmds) {
                // The machine answers a command with a menu, after texts or
                // voice data, or with a text alone (recording, and the
                // commands it does not know, on the simulator), which the
                // library's session cannot tell from a menu still to come:
                // sent plainly, its first text or menu is taken for the
                // answer and what follows is lingered for.
                s.SendAndWait(
                    "TamCommand",
                    [c](ctel::Client &cl) { return cl.TAM_SendReq(c.command, c.arg); },
                    [](const Event &e) { return e.name == "Menu" || e.name == "Text"; });
                s.Linger();
            }
            // The machine's call is the active one: end it, so that the
            // line is free for the next run.
            CallControl(s, "Disconnect", [](ctel::Session &c, auto done) {
                return c.DisconnectReq(0, std::move(done));
            });
        });
    }
    {
        auto a = std::make_shared<TamArgs>();
        auto *cmd = tam->add_subcommand("monitor", "Set the answering machine's monitor value");
        AddU32(*cmd, "value", a->value, "the 32-bit value")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            s.Request("TamSetMonitor", [a](ctel::Session &c, auto done) {
                return c.TamSetMonitorReq(a->value, std::move(done));
            });
        });
    }
    OnSelect(tam->add_subcommand("status", "The answering machine's global status"), sel,
             [](Session &s) {
                 s.Request("TamGetGlobalStatus", [](ctel::Session &c, auto done) {
                     return c.TamGetGlobalStatusReq(std::move(done));
                 });
             });
}

}  // namespace cli
