// register, profile, prefs, users: registration and user management.
#include <string>
#include <vector>

#include "commands.h"

namespace cli {

namespace {

struct UserArgs {
    std::string name;
    unsigned id = 0;
    uint32_t value = 0;
};

// noMsns tells an intended empty list from a forgotten one: the prefs command refuses an empty
// msns on its own, while --no-msns makes it a request with no numbers.
struct PrefArgs {
    std::vector<std::string> msns;  // LEAD:NUMBER
    bool noMsns = false;
    std::vector<unsigned> prefs;
};

// The six preference values in the request's order, each with its width.
struct PrefValue {
    const char *name;
    unsigned max;
};
// Entry i belongs to the i-th number of --values and to the i-th preference argument of
// PhonePreferencesReq, so a change of order or width here must be matched in the casts of that
// call and in the help text.
constexpr PrefValue kPrefValues[] = {{"pref1", 0xff},   {"pref2", 0xffff}, {"pref3", 0xff},
                                     {"pref4", 0xffff}, {"pref5", 0xff},   {"pref6", 0xff}};
constexpr const char *kPrefValuesHelp =
    "the six preference values in the request's order: pref1 (0 to 255), pref2 (0 to 65535), "
    "pref3 (0 to 255), pref4 (0 to 65535), pref5 (0 to 255), pref6 (0 to 255); the simulator "
    "answers them as byte0, value22, byte24, value26, byte25, byte28";

// "2:5550101" -> the entry the request sends: the leading byte, then the
// number and its terminator. The request carries no text for a number.
std::string MsnEntry(const Session &s, const std::string &arg) {
    // For "2:5550101" the colon is at 1, the lead is 2 and the result is eight bytes: 0x02, then
    // 5550101. A colon at 0 leaves no lead to parse.
    const auto colon = arg.find(':');
    if (colon == std::string::npos || colon == 0)
        throw CliError(kExitUsage, "--msn takes LEAD:NUMBER, not '" + arg + "'");
    if (arg.find(':', colon + 1) != std::string::npos)
        throw CliError(kExitUsage, "--msn takes LEAD:NUMBER, not '" + arg +
                                       "': the request carries no text for a number");
    unsigned long lead = 0;
    try {
        std::size_t used = 0;
        // Base 0 also takes prefixed input: "0x10" is 16 and "010" is octal 8. stoul stops at the
        // first odd character, so used must equal colon to refuse "2x:555". A lead of -1 wraps to
        // a huge value and fails the 0xff limit.
        lead = std::stoul(arg.substr(0, colon), &used, 0);
        if (used != colon || lead > 0xff) throw std::out_of_range("lead");
    } catch (const std::exception &) {
        throw CliError(kExitUsage, "--msn: the leading byte of '" + arg + "' is not 0 to 255");
    }
    // A lead of 0 is kept as a real first byte. Such an entry looks empty to strlen, so code that
    // handles entries must treat the first byte as data and look for the terminator after it.
    return std::string(1, static_cast<char>(lead)) +
           Arg(s, "--msn", arg.substr(colon + 1), kText20Max);
}

}  // namespace

// Only declares the commands; the callables given to OnSelect do the work later, with a Session.
// Each option struct is owned by a shared_ptr that its callable copies, because CLI11 keeps
// references to the fields and writes them during parsing, after this function has returned.
void AddUserCommands(CLI::App &app, Selected &sel) {
    OnSelect(app.add_subcommand("register", "Register --user with --endpoint"), sel,
             [](Session &s) { s.RegisterAs(s.options().user, s.options().endpoint); });

    {
        auto a = std::make_shared<UserArgs>();
        auto *cmd = app.add_subcommand("profile", "Read a user's profile (0: the registered user)");
        AddU32(*cmd, "value", a->value, "the profile request's value")->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            // A value of 0 asks for the registered user's own profile, so registration has to come
            // first. Any other value is sent without registering here.
            if (a->value == 0) s.Register();
            s.Request("GetProfile", [&](ctel::Session &c, auto done) {
                return c.GetProfileReq(a->value, std::move(done));
            });
        });
    }

    {
        auto a = std::make_shared<PrefArgs>();
        auto *cmd = app.add_subcommand(
            "prefs", "Write the phone preferences: the numbers (--msn or --no-msns) and --values, "
                     "both needed since they cannot be read back");
        auto *msn = cmd->add_option("--msn", a->msns,
                                    "a number as LEAD:NUMBER (lead 0 to 255, at most 20 "
                                    "characters; no text: the request carries none); repeat for "
                                    "more (at most 11)");
        auto *none = cmd->add_flag("--no-msns", a->noMsns, "write no numbers");
        msn->excludes(none);
        // Takes "1,2,3,4,5,6" as one word as well as six separate words. The range here is only
        // the widest limit; the limit of each position is checked in the callback.
        cmd->add_option("--values", a->prefs, kPrefValuesHelp)
            ->expected(6)
            ->delimiter(',')
            ->type_name("P1,P2,P3,P4,P5,P6")
            ->check(CLI::Range(0u, 0xffffu));
        OnSelect(cmd, sel, [a](Session &s) {
            // Neither option is marked required, so leaving one out gets past the parser and is
            // caught here. The size test also guarantees that p[0] to p[5] below exist.
            if ((a->msns.empty() && !a->noMsns) || a->prefs.size() != 6)
                throw CliError(
                    kExitUsage,
                    "prefs: the phone preferences cannot be read back, so both parts are "
                    "needed: the numbers (--msn LEAD:NUMBER..., or --no-msns) and "
                    "--values P1,P2,P3,P4,P5,P6");
            std::vector<std::string> entries;
            for (const std::string &m : a->msns) entries.push_back(MsnEntry(s, m));
            std::vector<char *> ptrs;
            // Pointers are taken only once entries is complete: a push_back can move the strings
            // and leave earlier pointers dangling. entries must then stay unchanged until the
            // request call is done.
            for (std::string &e : entries) ptrs.push_back(e.data());
            const auto &p = a->prefs;
            // With 300 as the first value, pref1's limit of 255 is exceeded and the command stops.
            // Without this check the cast to uint8_t would send 44.
            for (std::size_t i = 0; i < p.size(); ++i)
                if (p[i] > kPrefValues[i].max)
                    throw CliError(kExitUsage, std::string("--values: ") + kPrefValues[i].name +
                                                   " is 0 to " +
                                                   std::to_string(kPrefValues[i].max) + ", not " +
                                                   std::to_string(p[i]));
            s.Request("PhonePreferences", [&](ctel::Session &c, auto done) {
                return c.PhonePreferencesReq(
                    static_cast<uint32_t>(ptrs.size()), ptrs.empty() ? nullptr : ptrs.data(),
                    static_cast<uint8_t>(p[0]), static_cast<uint16_t>(p[1]),
                    static_cast<uint8_t>(p[2]), static_cast<uint16_t>(p[3]),
                    static_cast<uint8_t>(p[4]), static_cast<uint8_t>(p[5]), std::move(done));
            });
        });
    }

    auto *users =
        app.add_subcommand("users", "List and manage the telephony users (default: list)");
    auto list = [](Session &s) {
        s.Request("UserList",
                  [](ctel::Session &c, auto done) { return c.UserListReq(std::move(done)); });
    };
    OnSelect(users, sel, list);
    OnSelect(users->add_subcommand("list", "List the users"), sel, list);
    {
        auto a = std::make_shared<UserArgs>();
        auto *cmd = users->add_subcommand("create", "Create a user");
        cmd->add_option("name", a->name, "the new user's name")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            // Kept in a local so that the bytes behind c_str() stay valid while the request is
            // made.
            const std::string name = Arg(s, "name", a->name, kText8Max);
            s.Request("UserCreate", [&](ctel::Session &c, auto done) {
                return c.UserCreateReq(name.c_str(), std::move(done));
            });
        });
    }
    {
        auto a = std::make_shared<UserArgs>();
        auto *cmd = users->add_subcommand("remove", "Remove a user");
        AddU16(*cmd, "id", a->id, "the user id")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            s.Request("UserRemove", [&](ctel::Session &c, auto done) {
                return c.UserRemoveReq(static_cast<uint16_t>(a->id), std::move(done));
            });
        });
    }
    {
        auto a = std::make_shared<UserArgs>();
        auto *cmd = users->add_subcommand("rename", "Rename a user");
        AddU16(*cmd, "id", a->id, "the user id")->required();
        cmd->add_option("name", a->name, "the new name")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            const std::string name = Arg(s, "name", a->name, kText8Max);
            s.Request("UserRename", [&](ctel::Session &c, auto done) {
                return c.UserRenameReq(static_cast<uint16_t>(a->id), name.c_str(), std::move(done));
            });
        });
    }
    {
        auto a = std::make_shared<UserArgs>();
        auto *cmd = users->add_subcommand("name", "Show a user's name");
        AddU16(*cmd, "id", a->id, "the user id")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            s.Request("UserGetName", [&](ctel::Session &c, auto done) {
                return c.UserGetNameReq(static_cast<uint16_t>(a->id), std::move(done));
            });
        });
    }
}

}  // namespace cli
