// The control socket's commands: one text line each, answered with one line,
// "ok ..." or "error <reason>". The syntax of every command is in README.md.
// A line is checked whole (words, counts, numbers) before anything runs, so
// a scenario file can be refused before it starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Sim;

// Words of a line: separated by blanks, a "double-quoted" word may hold
// blanks. Texts are taken as UTF-8 and sent as Latin-1.
using Words = std::vector<std::string>;

// Splits and checks a line; empty when it is a good command, else the
// reason (without "error "). words gets the command and its arguments.
std::string ParseControl(std::string_view line, Words &words);

// Runs a line that ParseControl accepted, all or nothing: a command that
// throws is answered "error cannot run NAME: reason; nothing changed".
std::string RunControl(Sim &sim, const Words &words);

// Every command with its arguments ("ring NUMBER [NAME] [app:ID]"), for
// the help command and --help.
std::vector<std::string> ControlUsages();

// What the commands make happen (control_actions.cpp); each returns the
// answer line.
namespace action {
std::string Ring(Sim &sim, const std::string &number, const std::string &name, unsigned app);
std::string RemoteHangup(Sim &sim, unsigned callId);
std::string Message(Sim &sim, const std::string &from, unsigned seconds);
std::string Missed(Sim &sim, const std::string &number, const std::string &name);
std::string UserAdd(Sim &sim, const std::string &name, unsigned app);
std::string UserRemove(Sim &sim, unsigned userId);
}  // namespace action

}  // namespace sim
