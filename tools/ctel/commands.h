// The subcommands of ctel, one file per family. Each family adds its
// subcommands to an App; the one that the command line selects stores its
// action, which then runs on the session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "session.h"

namespace cli {

using Action = std::function<void(Session &)>;

struct Selected {
    Action run;
    bool monitor = false;  // the action prints events for as long as it runs
};

void AddUserCommands(CLI::App &app, Selected &sel);
void AddCallCommands(CLI::App &app, Selected &sel);
void AddListCommands(CLI::App &app, Selected &sel);
void AddSettingCommands(CLI::App &app, Selected &sel);
void AddTamCommands(CLI::App &app, Selected &sel);
void AddPhoneBookCommands(CLI::App &app, Selected &sel);
void AddMonitorCommand(CLI::App &app, Selected &sel);
// The families, monitor included (batch is added by main), in turn until
// one has the subcommand word; every family for a word that none has or for
// "" (help and the usage messages name them all). Building every command
// costs more than the rest of a short run.
void AddCommandsFor(CLI::App &app, Selected &sel, const std::string &word);

// Matches an event by name.
Session::Match Named(std::string name);

// Numbers of a fixed width, checked on the command line.
CLI::Option *AddU8(CLI::App &app, const std::string &name, unsigned &value,
                   const std::string &help);
CLI::Option *AddU16(CLI::App &app, const std::string &name, unsigned &value,
                    const std::string &help);
CLI::Option *AddU32(CLI::App &app, const std::string &name, uint32_t &value,
                    const std::string &help);

// Longest texts of the wire's fields: a length-prefixed text (s8), and
// the fixed fields of 20 and 50 characters.
inline constexpr std::size_t kText8Max = 255;
inline constexpr std::size_t kText20Max = 20;
inline constexpr std::size_t kText50Max = 50;

// A text argument as the wire takes it (WireText with the run's --bytes).
std::string Arg(const Session &s, std::string_view what, std::string_view text, std::size_t limit);

// A call control answered by call progress: registers, makes the request
// (start as for Session::Request; progress 255, no call to act on, is a
// refusal) and takes the call's events that follow.
template <class Start>
void CallControl(Session &s, const char *what, Start start) {
    s.Register();
    s.Request(what, std::move(start), std::string("CallProgress, the answer to ") + what);
    s.Linger();
}

// Refuses (kExitUsage) a number to dial that holds a character other than
// 0-9 * # +, unless the run sends --bytes.
void CheckDialString(const Session &s, std::string_view number);

// Sets sel.run to action when sub is selected (and none of its own
// subcommands is).
void OnSelect(CLI::App *sub, Selected &sel, Action action);

}  // namespace cli
