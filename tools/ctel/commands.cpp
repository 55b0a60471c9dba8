/*
 * Holds what the command families share: option helpers with range checks, text checks, and the
 * step that turns a parsed subcommand into an action. Parsing only stores that action in Selected;
 * it runs later, on a Session.
 */
#include "commands.h"

#include "common/dial_string.h"

namespace cli {

Session::Match Named(std::string name) {
    return [name = std::move(name)](const Event &e) { return e.name == name; };
}

CLI::Option *AddU8(CLI::App &app, const std::string &name, unsigned &value,
                   const std::string &help) {
    return app.add_option(name, value, help)->check(CLI::Range(0u, 0xffu));
}

CLI::Option *AddU16(CLI::App &app, const std::string &name, unsigned &value,
                    const std::string &help) {
    return app.add_option(name, value, help)->check(CLI::Range(0u, 0xffffu));
}

CLI::Option *AddU32(CLI::App &app, const std::string &name, uint32_t &value,
                    const std::string &help) {
    return app.add_option(name, value, help)->check(CLI::Range(0u, 0xffffffffu));
}

std::string Arg(const Session &s, std::string_view what, std::string_view text, std::size_t limit) {
    return WireText(what, text, limit, s.options().bytes);
}

void CheckDialString(const Session &s, std::string_view number) {
    if (s.options().bytes) return;
    if (libctel::FirstNonDialCharacter(number) == std::string_view::npos) return;
    throw CliError(kExitUsage, "number: '" + std::string(number) +
                                   "' cannot be dialled: digits, * # + only (--bytes sends it "
                                   "as it is)");
}

void OnSelect(CLI::App *sub, Selected &sel, Action action) {
    sub->callback([sub, &sel, action = std::move(action)] {
        // A parent's callback runs as well when one of its subcommands was given, so without this
        // test it would replace the action chosen there. sel is held by reference and must outlive
        // the parse.
        if (sub->get_subcommands().empty()) sel.run = action;
    });
}

void AddCommandsFor(CLI::App &app, Selected &sel, const std::string &word) {
    // In the order of ctel --help.
    for (void (*add)(CLI::App &, Selected &) :
         {AddUserCommands, AddCallCommands, AddListCommands, AddSettingCommands, AddTamCommands,
          AddPhoneBookCommands, AddMonitorCommand}) {
        add(app, sel);
        // check_name also compares aliases, so "cl" finds calllist. The search covers the
        // subcommands added so far, and the first family that matches ends the loop.
        const auto named = [&word](const CLI::App *sub) { return sub->check_name(word); };
        if (!word.empty() && !app.get_subcommands(named).empty()) return;
    }
}

}  // namespace cli
