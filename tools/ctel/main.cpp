// ctel: the command-line client of telmux.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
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
    if (quote != 0) throw CliError(kExitFailure, "unterminated quote");
    if (inWord) out.push_back(word);
    return out;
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
        AddAllCommands(app, sel);
        app.require_subcommand(1);
        try {
            app.get_subcommand(words[0]);
        } catch (const CLI::Error &) {
            throw CliError(kExitFailure, where + ": unknown command '" + words[0] + "'");
        }
        std::vector<std::string> args(words.rbegin(), words.rend());  // CLI11 takes them reversed
        try {
            app.parse(args);
        } catch (const CLI::ParseError &e) {
            throw CliError(kExitFailure, where + ": " + e.what());
        }
        if (sel.monitor) throw CliError(kExitFailure, where + ": monitor cannot run in a batch");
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
    unsigned user = opt.user, endpoint = opt.endpoint;
    std::string trace, root;
    app.add_option("--app", opt.app, "application id")->capture_default_str();
    AddU16(app, "--user", user, "user id to register as")->capture_default_str();
    AddU8(app, "--endpoint", endpoint, "endpoint to register with")->capture_default_str();
    app.add_option("--timeout", opt.timeoutMs, "how long to wait for each answer, in ms")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--linger", opt.lingerMs,
                   "after a call setup, take further events until none came for this long (ms)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--json", opt.json, "one JSON object per event and line");
    app.add_flag("--trace{masked}", trace,
                 "every frame in both directions as hex with its message name, on stderr; texts "
                 "and numbers masked unless --trace=full")
        ->check(CLI::IsMember({"masked", "full"}));
    app.add_option("--root,--socket-root", root,
                   "directory the socket and the phone-book store are found under (default: "
                   "$TELMUX_ROOT, else /)");

    Selected sel;
    AddAllCommands(app, sel);
    std::string batchFile = "-";
    auto *batch = app.add_subcommand(
        "batch", "Run commands from a file (or stdin), one per line, on one connection");
    batch->add_option("file", batchFile, "the file; - for stdin")->capture_default_str();
    batch->callback([&] {
        sel.run = [&batchFile](Session &s) {
            if (batchFile == "-") return RunBatch(s, std::cin, "stdin");
            std::ifstream in(batchFile);
            if (!in) throw CliError(kExitFailure, "cannot read " + batchFile);
            RunBatch(s, in, batchFile);
        };
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help is a success; any other parse error is bad usage.
        return app.exit(e) == 0 ? kExitOk : kExitFailure;
    }
    opt.user = static_cast<uint16_t>(user);
    opt.endpoint = static_cast<uint8_t>(endpoint);
    opt.trace = trace.empty() ? TraceMode::kOff : trace == "full" ? TraceMode::kFull : TraceMode::kMasked;
    if (!root.empty()) setenv("TELMUX_ROOT", root.c_str(), 1);

    InstallSignalHandlers();
    Printer printer(opt.json, stdout);
    Tracer tracer(opt.trace, stderr);
    try {
        Session session(opt, printer, tracer.on() ? &tracer : nullptr);
        sel.run(session);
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
