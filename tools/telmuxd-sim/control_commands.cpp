/*
 * Parses one text line into words, matches them to a table of commands and runs the match against
 * the simulator. Sim::OnControl takes the path of a line: ParseControl splits it, finds the table
 * entry, counts the arguments and calls the entry's check; RunControl then finds the entry again
 * and calls its run. The checks see the words alone, so whatever depends on live state, such as
 * whether a connection exists, is answered by run. The run functions lean on their checks and
 * convert words without testing them again, so a change to one side needs the other side changed
 * too.
 */
#include "control_commands.h"

#include <algorithm>

#include "common/counted.h"
#include "common/dial_string.h"
#include "control_args.h"
#include "data.h"
#include "faults.h"
#include "kit_commands.h"
#include "sim.h"

namespace sim {
namespace {

constexpr std::size_t kMaxNumber = 32, kMaxName = 50;

// Checks of one argument: empty when good, else the reason.
std::string IsNumber(const std::string &s) {
    if (s.empty() || s.size() > kMaxNumber ||
        libctel::FirstNonDialCharacter(s) != std::string::npos)
        return "bad number '" + s + "' (digits, * # +, at most " + std::to_string(kMaxNumber) + ")";
    return {};
}
std::string IsName(const std::string &s) {
    if (s.empty() || s.size() > kMaxName)
        return "bad name '" + s + "' (1 to " + std::to_string(kMaxName) + " characters)";
    return {};
}
bool IsApp(const std::string &s) { return s.starts_with("app:"); }

// The application of "app:N" as the last argument, or 1.
unsigned AppOf(const Words &w, std::size_t &argc) {
    // Taking the word off argc lets the caller tell the other optional arguments apart. "ring 123
    // app:2" has argc 3, which becomes 2, so there is no name; "ring 123 Bob app:2" goes from 4 to
    // 3 and w[2] is the name.
    if (argc > 1 && IsApp(w[argc - 1])) return Unsigned(std::string_view(w[--argc]).substr(4));
    return 1;
}

// One row of the command table. Both functions get the whole line's words with the command name in
// front, so the arguments start at w[1], or at w[2] when the name has two words.
struct Command {
    std::string_view name;
    std::string_view usage;
    // Counted without the words of the name; SIZE_MAX means no upper limit.
    std::size_t minArgs, maxArgs;
    std::string (*check)(const Words &w);
    std::string (*run)(Sim &sim, const Words &w);
};

std::string NoCheck(const Words &) { return {}; }

// Sends raw bytes to the chosen connections and answers with how many sends succeeded. No match
// for "all" or "app:N" still gives "ok 0", while an absent "conn:N" is an error.
std::string Inject(Sim &sim, const Words &w) {
    Bytes bytes;
    std::string hex;
    for (std::size_t i = 2; i < w.size(); ++i) hex += w[i] + " ";
    // The result is not tested because CheckInject has already parsed the same words, joined the
    // same way.
    ParseHex(hex, bytes);
    std::vector<ConnId> ids;
    const std::string &target = w[1];
    // A session that has no application yet matches no "app:N", not even "app:0"; "all" reaches
    // it.
    for (const auto &[id, s] : sim.sessions())
        if (target == "all" || (target.starts_with("app:") && s.app == Unsigned(target.substr(4))))
            ids.push_back(id);
    if (target.starts_with("conn:")) {
        const ConnId n = Unsigned(target.substr(5));
        if (!sim.sessions().contains(n)) return "error no connection " + std::to_string(n);
        ids.push_back(n);
    }
    // The targets were gathered beforehand, so this loop walks its own list and not the session
    // map while it sends.
    std::size_t sent = 0;
    for (ConnId id : ids) sent += sim.transport().Send(id, bytes) ? 1 : 0;
    sim.log().Info("control: injected " + libctel::Counted(bytes.size(), "byte") + " into " +
                   libctel::Counted(sent, "connection"));
    return "ok " + std::to_string(sent);
}

// The two prefixed forms share IsPrefixed but replace its reason with a shorter one. The upper
// bound of 0xffffffff keeps a connection number within the unsigned value that Unsigned returns.
std::string CheckInject(const Words &w) {
    const std::string &t = w[1];
    if (t != "all" && !t.starts_with("app:") && !t.starts_with("conn:"))
        return "unknown target '" + t + "'";
    if (t.starts_with("app:")) {
        if (auto e = IsPrefixed(t, "app:", 0, 0xff); !e.empty()) return "bad application id";
    }
    if (t.starts_with("conn:")) {
        if (auto e = IsPrefixed(t, "conn:", 1, 0xffffffff); !e.empty())
            return "bad connection number";
    }
    std::string hex;
    for (std::size_t i = 2; i < w.size(); ++i) hex += w[i] + " ";
    Bytes bytes;
    // Hex that parses to no bytes at all is refused too, so Inject has at least one byte to send.
    if (!ParseHex(hex, bytes) || bytes.empty()) return "bad hex bytes";
    return {};
}

std::string State(Sim &sim, const Words &w) {
    // Two words can only mean --json here, as CheckState refuses any other option.
    if (w.size() == 2) return "ok " + StateJson(sim.state());
    std::size_t calls = 0;
    for (const auto &[line, c] : sim.lines()) calls += c.size();
    return "ok " + sim.state().Summary() + " connections=" + std::to_string(sim.sessions().size()) +
           " calls=" + std::to_string(calls);
}

std::string CheckState(const Words &w) {
    return w.size() == 2 && w[1] != "--json" ? "unknown option '" + w[1] + "'" : std::string();
}

// One item per session, such as " 3:app=1,user=?,calls=0", where "?" stands for a value not yet
// set. The calls are those of the session's line, so two sessions on one line show the same count.
std::string Conns(Sim &sim, const Words &) {
    std::string out = "ok";
    for (const auto &[id, s] : sim.sessions()) {
        const auto line = sim.lines().find(s.line());
        out += ' ' + std::to_string(id) + ":app=" + (s.app ? std::to_string(*s.app) : "?") +
               ",user=" + (s.userId ? std::to_string(*s.userId) : "?") +
               ",calls=" + std::to_string(line == sim.lines().end() ? 0 : line->second.size());
    }
    return out;
}

std::string Quit(Sim &sim, const Words &) {
    sim.log().Info("control: quit");
    sim.transport().Stop();
    return "ok";
}

std::string Drop(Sim &sim, const Words &w) {
    const ConnId n = Unsigned(std::string_view(w[1]).substr(5));
    // Tested at run time, since the connection may come or go between the check of a line and its
    // run.
    if (!sim.sessions().contains(n)) return "error no connection " + std::to_string(n);
    sim.log().Info("control: dropping conn " + std::to_string(n));
    sim.transport().Close(n);
    return "ok";
}

std::string Reset(Sim &sim, const Words &) {
    sim.Reset();
    // The kit is optional, so its own state is reset only when there is one.
    if (sim.kit() != nullptr) sim.kit()->Reset();
    sim.log().Info("control: reset");
    return "ok";
}

// Declared ahead because the table names it, while its body stands after the table.
std::string Help(Sim &, const Words &);

// A last word that starts with "app:" is taken as the application, not as a name. The table allows
// three arguments to make room for it, so "ring 123 Bob x" passes the count and is refused here,
// where argc is still 4.
std::string CheckRing(const Words &w) {
    std::size_t argc = w.size();
    if (IsApp(w[argc - 1])) {
        if (argc == 2) return "ring needs a number";
        if (auto e = IsPrefixed(w[argc - 1], "app:", 0, 0xff); !e.empty()) return e;
        --argc;
    }
    if (argc > 3) return "too many arguments";
    if (auto e = IsNumber(w[1]); !e.empty()) return e;
    return argc == 3 ? IsName(w[2]) : std::string();
}

std::string Ring(Sim &sim, const Words &w) {
    std::size_t argc = w.size();
    const unsigned app = AppOf(w, argc);
    return action::Ring(sim, w[1], argc == 3 ? w[2] : std::string(), app);
}

// The range fits the uint8_t that the action casts the id to, so no number can wrap round to
// another call.
std::string CheckCallId(const Words &w) { return IsUnsigned(w[1], "call id", 1, 254); }
std::string RemoteHangup(Sim &sim, const Words &w) {
    return action::RemoteHangup(sim, Unsigned(w[1]));
}

// The length ends up in a uint16_t, hence the bound of 0xffff.
std::string CheckMessage(const Words &w) {
    if (auto e = IsNumber(w[1]); !e.empty()) return e;
    return w.size() == 3 ? IsUnsigned(w[2], "length in seconds", 0, 0xffff) : std::string();
}
std::string Message(Sim &sim, const Words &w) {
    // Without a length the message lasts 10 seconds.
    return action::Message(sim, w[1], w.size() == 3 ? Unsigned(w[2]) : 10);
}

std::string CheckMissed(const Words &w) {
    if (auto e = IsNumber(w[1]); !e.empty()) return e;
    return w.size() == 3 ? IsName(w[2]) : std::string();
}
std::string Missed(Sim &sim, const Words &w) {
    return action::Missed(sim, w[1], w.size() == 3 ? w[2] : std::string());
}

std::string CheckUserAdd(const Words &w) {
    if (auto e = IsName(w[1]); !e.empty()) return e;
    return w.size() == 3 ? IsPrefixed(w[2], "app:", 0, 0xff) : std::string();
}
std::string UserAdd(Sim &sim, const Words &w) {
    std::size_t argc = w.size();
    const unsigned app = AppOf(w, argc);
    return action::UserAdd(sim, w[1], app);
}

std::string CheckUserId(const Words &w) { return IsUnsigned(w[1], "user id", 0, 0xffff); }
std::string UserRemove(Sim &sim, const Words &w) { return action::UserRemove(sim, Unsigned(w[1])); }

std::string CheckConn(const Words &w) { return IsPrefixed(w[1], "conn:", 1, 0xffffffff); }

// Find takes the first row that matches and the help text keeps this order. A one-word command
// named like the first word of a family, put ahead of the family's rows, would hide them.
constexpr Command kCommands[] = {
    {"ring", "NUMBER [NAME] [app:ID]", 1, 3, CheckRing, Ring},
    {"remote-hangup", "CALLID", 1, 1, CheckCallId, RemoteHangup},
    {"message", "FROM [SECONDS]", 1, 2, CheckMessage, Message},
    {"missed", "NUMBER [NAME]", 1, 2, CheckMissed, Missed},
    {"user-add", "NAME [app:ID]", 1, 2, CheckUserAdd, UserAdd},
    {"user-remove", "USERID", 1, 1, CheckUserId, UserRemove},
    {"drop", "conn:N", 1, 1, CheckConn, Drop},
    {"reset", "", 0, 0, NoCheck, Reset},
    {"inject", "all|app:ID|conn:N HEX...", 2, SIZE_MAX, CheckInject, Inject},
    {"fault drop", "TYPE [COUNT]", 1, 2, kit::CheckDrop, kit::Drop},
    {"fault delay", "TYPE MS [COUNT]", 2, 3, kit::CheckDelay, kit::Delay},
    {"fault duplicate", "TYPE [COUNT]", 1, 2, kit::CheckDuplicate, kit::Duplicate},
    {"fault corrupt", "TYPE short|class|cut [COUNT]", 2, 3, kit::CheckCorrupt, kit::Corrupt},
    {"fault stall", "conn:N MS", 2, 2, kit::CheckStall, kit::Stall},
    {"fault clear", "", 0, 0, NoCheck, kit::Clear},
    {"faults", "", 0, 0, NoCheck, kit::Faults},
    {"restart", "[keep|reset] [PAUSE_MS]", 0, 2, kit::CheckRestart, kit::Restart},
    {"requests", "[conn:N|app:ID] [--json]", 0, 2, kit::CheckRequests, kit::Requests},
    {"expect", "NAME [FIELD=VALUE ...] [within:SECONDS] [conn:N|app:ID]", 1, SIZE_MAX,
     kit::CheckExpect, kit::Expect},
    {"state", "[--json]", 0, 1, CheckState, State},
    {"conns", "", 0, 0, NoCheck, Conns},
    {"help", "", 0, 0, NoCheck, Help},
    {"quit", "", 0, 0, NoCheck, Quit},
};

std::string Help(Sim &, const Words &) {
    std::string out = "ok";
    // "ok" is two characters long, so the first usage follows a blank and each later one a
    // semicolon.
    for (const std::string &u : ControlUsages()) out += (out.size() > 2 ? "; " : " ") + u;
    return out;
}

// A command is named by its first word, or by its first two ("fault drop").
const Command *Find(const Words &words) {
    // The caller makes sure there is at least one word. With a single word, two stays empty and
    // equals no name in the table.
    const std::string two = words.size() > 1 ? words[0] + ' ' + words[1] : std::string();
    for (const Command &c : kCommands)
        if (c.name == words[0] || c.name == two) return &c;
    return nullptr;
}

// Separates the name from the arguments for the count: "fault drop 18 2" has four words, two of
// them the name, which leaves two arguments.
std::size_t NameWords(const Command &c) {
    return c.name.find(' ') == std::string_view::npos ? 1 : 2;
}

// Control bytes are refused over the whole line before any splitting; a tab passes because it
// separates words. On an error, words may hold those split so far.
std::string SplitWords(std::string_view line, Words &words) {
    words.clear();
    std::size_t i = 0;
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) return "the line holds control bytes";
    }
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string_view raw;
        // Quoted text is taken as it stands, without escapes, and "" gives an empty word. The
        // closing quote ends the word even when no blank follows.
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return "unterminated quote";
            raw = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            // A quote also ends a bare word, so ab"c d" gives two words. At the end of the line
            // find_first_of returns npos, which min turns into the line's size.
            const std::size_t end = std::min(line.find_first_of(" \t\"", i), line.size());
            raw = line.substr(i, end - i);
            i = end;
        }
        std::string word;
        // Converting comes before the test of the upper control range: in UTF-8 those byte values
        // are ordinary parts of letters (É is C3 89) and would be refused wrongly. Length checks
        // made later thus count Latin-1 characters.
        if (!Utf8ToLatin1(raw, word)) return "text that is not UTF-8 or not Latin-1";
        // A tab in quotes, or a control character of Latin-1's upper half.
        if (std::any_of(word.begin(), word.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return c == '\t' || (u >= 0x80 && u <= 0x9f);
            }))
            return "a word holds a control character";
        words.push_back(std::move(word));
    }
    return {};
}

}  // namespace

std::string ParseControl(std::string_view line, Words &words) {
    if (line.size() > Server::kControlLineLimit)
        return "line over " + std::to_string(Server::kControlLineLimit) + " bytes";
    if (auto e = SplitWords(line, words); !e.empty()) return e;
    if (words.empty()) return "empty line";
    const Command *c = Find(words);
    if (c == nullptr) {
        // Decides how much of the line the reason quotes: "fault foo" is named with both words
        // because other commands start with "fault ", while "foo bar" is named as "foo".
        const bool family =
            words.size() > 1 &&
            std::any_of(std::begin(kCommands), std::end(kCommands),
                        [&](const Command &k) { return k.name.starts_with(words[0] + ' '); });
        return "unknown command '" + (family ? words[0] + ' ' + words[1] : words[0]) +
               "' (try help)";
    }
    const std::size_t n = words.size() - NameWords(*c);
    if (n < c->minArgs || n > c->maxArgs) {
        // Appended: GCC 12 warns (-Wrestrict, wrongly) on " " + std::string&&.
        std::string out = "wrong number of arguments: ";
        out += c->name;
        if (!c->usage.empty()) {
            out += ' ';
            out += c->usage;
        }
        return out;
    }
    // Must follow the count: the checks index w[1] and beyond without testing the size.
    return c->check(words);
}

// The one place where a command that throws (a frame it cannot build, a
// text the state cannot keep) becomes an error answer: the command runs all
// or nothing, and the simulator serves on.
std::string RunControl(Sim &sim, const Words &words) {
    // Not tested for null, so words must have passed ParseControl.
    const Command *c = Find(words);
    std::string answer;
    try {
        // An "error ..." that run returns is a normal answer and does not go through the handler
        // below; only an exception does.
        sim.AllOrNothing([&] { answer = c->run(sim, words); });
    } catch (const std::exception &e) {
        answer = "error cannot run ";
        answer += c->name;
        answer += ": ";
        answer += e.what();
        answer += "; nothing changed";
        sim.log().Info("control: " + answer);
    }
    return answer;
}

std::vector<std::string> ControlUsages() {
    std::vector<std::string> out;
    for (const Command &c : kCommands)
        out.push_back(std::string(c.name) + (c.usage.empty() ? "" : " ") + std::string(c.usage));
    return out;
}

std::string Sim::OnControl(std::string_view line) {
    Words words;
    if (auto e = ParseControl(line, words); !e.empty()) return "error " + e;
    return RunControl(*this, words);
}

}  // namespace sim
