// The control socket's commands, one text line each:
//   inject <all|app:<appId>|conn:<n>> <hex bytes>   raw bytes to applications
//   state                                          summary of the state
//   conns                                          the open connections
//   quit                                           stop the simulator
// Every line is answered with "ok ..." or "error ...".
#include <charconv>

#include "sim.h"

namespace sim {
namespace {

// Takes the next word off the front of s. The separator after it stays, so " all 04 00" returns
// "all" and leaves " 04 00"; the next call skips that blank. An empty result means nothing but
// blanks was left.
std::string_view NextWord(std::string_view &s) {
    const std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        s = {};
        return {};
    }
    s.remove_prefix(start);
    // For the last word no separator is found, and min turns npos into the remaining length.
    const std::size_t end = std::min(s.find_first_of(" \t"), s.size());
    const std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

// Takes decimal digits only and the whole string: "12x" fails because parsing stops before the
// end. On failure out may still have been written, as with "300" against a maximum of 255, so
// callers must check the result first.
bool ParseUnsigned(std::string_view s, unsigned long max, unsigned long &out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty() && out <= max;
}

}  // namespace

// Handles one command line and returns its answer. Inject is dealt with first because it alone
// takes arguments; an empty line ends up as an unknown command.
std::string Sim::OnControl(std::string_view line) {
    std::string_view rest = line;
    const std::string_view command = NextWord(rest);

    if (command == "inject") {
        const std::string_view target = NextWord(rest);
        Bytes bytes;
        if (target.empty()) return "error inject needs a target and hex bytes";
        // The bytes are checked before the kind of target, so a line with both wrong reports the
        // hex. At least one byte is required.
        if (!ParseHex(rest, bytes) || bytes.empty()) return "error bad hex bytes";
        // The receivers are collected first, so no iteration over sessions_ is under way while
        // frames are sent.
        std::vector<ConnId> ids;
        unsigned long n = 0;
        if (target == "all") {
            for (auto &[id, s] : sessions_) ids.push_back(id);
        } else if (target.starts_with("app:")) {
            if (!ParseUnsigned(target.substr(4), 0xff, n)) return "error bad application id";
            // A session whose application id is not yet set matches no number. No match at all is
            // not an error here and answers "ok 0", unlike an unknown connection number below.
            for (auto &[id, s] : sessions_)
                if (s.app == n) ids.push_back(id);
        } else if (target.starts_with("conn:")) {
            if (!ParseUnsigned(target.substr(5), 0xffffffff, n)) return "error bad connection number";
            if (!sessions_.contains(static_cast<ConnId>(n)))
                return "error no connection " + std::to_string(n);
            ids.push_back(static_cast<ConnId>(n));
        } else {
            return "error unknown target '" + std::string(target) + "'";
        }
        std::size_t sent = 0;
        // Only successful sends count, so the answer can be lower than the number of sessions
        // chosen.
        for (ConnId id : ids) sent += transport_.Send(id, bytes) ? 1 : 0;
        log_.Info("control: injected " + std::to_string(bytes.size()) + " bytes into " +
                  std::to_string(sent) + " connections");
        return "ok " + std::to_string(sent);
    }
    // This runs before the command name is looked at, so an unknown command with an argument is
    // reported as having unexpected arguments.
    if (!NextWord(rest).empty()) return "error unexpected arguments";
    if (command == "state") {
        std::size_t calls = 0;
        for (auto &[id, s] : sessions_) calls += s.calls.size();
        return "ok " + state_.Summary() + " connections=" + std::to_string(sessions_.size()) +
               " calls=" + std::to_string(calls);
    }
    if (command == "conns") {
        // Each connection adds one blank-separated item, such as "3:app=20,user=?,calls=1", where
        // "?" stands for an id that is not set. Without connections the answer is just "ok".
        std::string out = "ok";
        for (auto &[id, s] : sessions_) {
            out += ' ';
            out += std::to_string(id);
            out += ":app=";
            out += s.app ? std::to_string(*s.app) : std::string("?");
            out += ",user=";
            out += s.userId ? std::to_string(*s.userId) : std::string("?");
            out += ",calls=";
            out += std::to_string(s.calls.size());
        }
        return out;
    }
    if (command == "quit") {
        log_.Info("control: quit");
        transport_.Stop();
        return "ok";
    }
    return "error unknown command '" + std::string(command) + "'";
}

}  // namespace sim
