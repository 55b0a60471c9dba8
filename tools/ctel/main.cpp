// ctel: the command-line client of telmux.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "session.h"
#include "trace.h"

namespace cli {

namespace {

// Splits a batch line into words: blanks separate, "..." and '...' group,
// a backslash takes the next character as it is; # starts a comment.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> out;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) throw CliError(kExitUsage, "unterminated quote");
    if (inWord) out.push_back(word);
    return out;
}

// Edit distance, for suggesting the nearest valid name.
std::size_t Distance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// "; did you mean 'info'?" when a candidate is close enough.
std::string Nearest(const std::string &word, const std::vector<std::string> &candidates) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const std::string &c : candidates) {
        const std::size_t d = c.rfind(word, 0) == 0 ? 1 : Distance(word, c);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

// The subcommands the command line selected, outermost first.
std::vector<CLI::App *> Selection(CLI::App &app) {
    std::vector<CLI::App *> chain = {&app};
    for (;;) {
        const auto subs = chain.back()->get_subcommands();
        if (subs.empty()) return chain;
        chain.push_back(subs.front());
    }
}

// The message for a command line CLI11 refused: an unknown subcommand or
// option is named, with the nearest valid one.
std::string UsageMessage(CLI::App &app, const CLI::ParseError &e) {
    const std::vector<CLI::App *> chain = Selection(app);
    CLI::App *last = chain.back();
    std::string where;
    for (std::size_t i = 1; i < chain.size(); ++i) where += " " + chain[i]->get_name();
    const std::string help = " (see: ctel" + where + " --help)";
    const std::vector<std::string> left = app.remaining(true);
    if (!left.empty()) {
        const std::string &word = left.front();
        std::vector<std::string> names;
        if (word.rfind("-", 0) == 0) {
            for (CLI::App *a : chain)
                for (const CLI::Option *o : a->get_options()) {
                    for (const std::string &n : o->get_lnames()) names.push_back("--" + n);
                    for (const std::string &n : o->get_snames()) names.push_back("-" + n);
                }
            return "unknown option '" + word + "'" + (where.empty() ? "" : " for" + where) +
                   Nearest(word, names) + help;
        }
        for (const CLI::App *sub : last->get_subcommands({})) {
            names.push_back(sub->get_name());
            for (const std::string &alias : sub->get_aliases()) names.push_back(alias);
        }
        if (!names.empty())
            return "unknown subcommand '" + word + "'" + (where.empty() ? "" : " of" + where) +
                   Nearest(word, names) + help;
        return "unexpected argument '" + word + "'" + help;
    }
    return e.what() + help;
}

// The word of the command line that names its subcommand: the first that is
// neither an option of app nor an option's value ("" when there is none).
// help: -h or --help comes before it.
std::string CommandWord(const CLI::App &app, int argc, char **argv, bool &help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
        if (arg.size() < 2 || arg[0] != '-') return arg;
        const CLI::Option *o = app.get_option_no_throw(arg.substr(0, arg.find('=')));
        if (o == nullptr) continue;
        help = help || o == app.get_help_ptr();
        if (arg.find('=') == std::string::npos && o->get_items_expected_min() > 0) ++i;
    }
    return "";
}

// Runs the commands of a batch file on one session, one per line, in order;
// the first that fails ends the batch with its exit code.
void RunBatch(Session &s, std::istream &in, const std::string &source) {
    std::string line;
    unsigned lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string where = source + ":" + std::to_string(lineNo);
        std::vector<std::string> words;
        try {
            words = Words(line);
        } catch (const CliError &e) {
            throw CliError(e.exitCode(), where + ": " + e.what());
        }
        if (words.empty()) continue;
        CLI::App app("ctel batch line");
        Selected sel;
        AddCommandsFor(app, sel, words.front());
        app.require_subcommand(1);
        std::vector<std::string> args(words.rbegin(), words.rend());  // CLI11 takes them reversed
        try {
            app.parse(args);
        } catch (const CLI::ParseError &e) {
            throw CliError(kExitUsage, where + ": " + UsageMessage(app, e));
        }
        if (sel.monitor) throw CliError(kExitUsage, where + ": monitor cannot run in a batch");
        try {
            sel.run(s);
        } catch (const CliError &e) {
            throw CliError(e.exitCode(), where + ": " + e.what());
        }
    }
}

int Main(int argc, char **argv) {
    CLI::App app("ctel: the command-line client of the telmux telephony daemon.\n"
                 "Prints each event the daemon sends as text, or as JSON Lines with --json.",
                 "ctel");
    app.require_subcommand(1);
    app.fallthrough();

    Options opt;
    unsigned appId = opt.app, user = opt.user, endpoint = opt.endpoint;
    std::string trace, root, captureFile;
    // The library sends the application id's low byte: no more is taken.
    AddU8(app, "--app", appId, "application id")->capture_default_str();
    AddU16(app, "--user", user, "user id to register as")->capture_default_str();
    AddU8(app, "--endpoint", endpoint, "endpoint to register with")->capture_default_str();
    app.set_version_flag("--version", std::string("ctel ") + CTEL_VERSION,
                         "print the version and exit");
    app.add_option("--timeout", opt.timeoutMs, "how long to wait for each answer, in ms")
        ->capture_default_str()
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    app.add_option("--linger", opt.lingerMs,
                   "after a call setup, take further events until none came for this long (ms)")
        ->capture_default_str()
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    app.add_flag("--json", opt.json, "one JSON object per event and line");
    app.add_flag("--bytes", opt.bytes,
                 "send text arguments byte for byte, not converted from UTF-8 to Latin-1 "
                 "(for testing a daemon with odd bytes)");
    app.add_flag("--trace{masked}", trace,
                 "every frame in both directions as hex with its message name, on stderr; texts "
                 "and numbers masked unless --trace=full")
        ->check(CLI::IsMember({"masked", "full"}));
    app.add_option("--capture", captureFile,
                   "write every frame in both directions to FILE as pcapng (see "
                   "tools/telmuxd-sim/README.md)")
        ->type_name("FILE");
    app.add_option("--root,--socket-root", root,
                   "directory the socket and the phone-book store are found under (default: "
                   "$TELMUX_ROOT, else /)")
        ->type_name("DIR");

    // Only the commands the command line names: none for --version or no
    // command at all (CLI11 then says one is required), every one for help.
    Selected sel;
    bool help = false;
    const std::string word = CommandWord(app, argc, argv, help);
    if (help || (!word.empty() && word != "batch")) AddCommandsFor(app, sel, help ? "" : word);
    std::string batchFile = "-";
    auto *batch = app.add_subcommand(
        "batch", "Run commands from a file (or stdin), one per line, on one connection");
    batch->add_option("file", batchFile, "the file; - for stdin")
        ->type_name("FILE")
        ->capture_default_str();
    batch->callback([&] {
        sel.run = [&batchFile](Session &s) {
            if (batchFile == "-") return RunBatch(s, std::cin, "stdin");
            std::ifstream in(batchFile);
            if (!in)
                throw CliError(kExitFailure,
                               "cannot read " + batchFile + ": " + std::strerror(errno));
            RunBatch(s, in, batchFile);
        };
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version are a success; any other parse error is bad usage.
        if (e.get_exit_code() == 0) {
            // Written in one go, so that a write error keeps its errno.
            std::ostringstream text;
            app.exit(e, text);
            const std::string out = text.str();
            if (std::fwrite(out.data(), 1, out.size(), stdout) == out.size() &&
                std::fflush(stdout) == 0)
                return kExitOk;
            std::fprintf(stderr, "ctel: cannot write the output: %s\n", std::strerror(errno));
            return kExitFailure;
        }
        std::fprintf(stderr, "ctel: %s\n", UsageMessage(app, e).c_str());
        return kExitUsage;
    }
    opt.app = appId;
    opt.user = static_cast<uint16_t>(user);
    opt.endpoint = static_cast<uint8_t>(endpoint);
    opt.trace = trace.empty()     ? TraceMode::kOff
                : trace == "full" ? TraceMode::kFull
                                  : TraceMode::kMasked;
    if (!root.empty()) setenv("TELMUX_ROOT", root.c_str(), 1);

    InstallSignalHandlers();
    // Mini-XML would print its own complaints; ctel says what failed itself.
    mxmlSetErrorCallback([](const char *) {});
    Printer printer(opt.json, stdout);
    try {
        // A capture sees the frames through the transport's trace hook: bad
        // usage without one. A file that cannot be written is reported once.
        if (!captureFile.empty() && TransportTraceHook() == nullptr)
            throw CliError(kExitUsage, "--capture: this transport has no frame trace hook");
        std::optional<capture::Writer> capture;
        if (!captureFile.empty())
            capture.emplace(captureFile, "ctel", [](const std::string &e) {
                std::fprintf(stderr, "ctel: %s\n", e.c_str());
            });
        Tracer tracer(opt.trace, stderr, TransportTraceHook(), capture ? &*capture : nullptr);
        Session session(opt, printer, tracer.on() ? &tracer : nullptr);
        sel.run(session);
        printer.Check(true);
    } catch (const CliError &e) {
        std::fprintf(stderr, "ctel: %s\n", e.what());
        return e.exitCode();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ctel: %s\n", e.what());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

}  // namespace cli

int main(int argc, char **argv) { return cli::Main(argc, argv); }
