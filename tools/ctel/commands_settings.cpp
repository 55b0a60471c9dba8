// noring, mail, rss, alarm, diversions: the daemon's service settings. A
// write that has no answer of its own is followed by a read, so that every
// command ends with the daemon's view of the setting.
#include <optional>
#include <string>
#include <vector>

#include "commands.h"

namespace cli {

namespace {

// Builds the noring, mail, rss, alarm and diversions commands. CLI11 parses into small structs
// held by shared_ptr, and the handler given to OnSelect reads them once it has a Session. Handlers
// send through Session::Request, which yields the answer as a JSON event, or through
// WriteThenRead, which is given the same read function as the plain read command. Where an answer
// carries a code, or a list to compare with, the handler decides from it whether the daemon
// refused.
constexpr unsigned kOwnUser = 0xffff;

struct NoRingArgs {
    // The default doubles as the mark for "not given", so a typed 65535 cannot be told from
    // leaving the user out.
    unsigned user = kOwnUser;
    unsigned b = 0, w1 = 0, w2 = 0;
};

struct MailArgs {
    unsigned account = 0;
};

// The two option pointers tell an omitted text from an empty one: --text "" counts as given and
// replaces the old text, while no --text keeps it. They do not own the options, which belong to
// the CLI app.
struct AlarmArgs {
    unsigned index = 0;
    std::vector<unsigned> settings;
    std::string text, name;
    CLI::Option *textOpt = nullptr, *nameOpt = nullptr;
};

struct DiversionArgs {
    unsigned b1 = 0, w2 = 0, b3 = 0, b4 = 0;
    std::string s1, s2, s3;
};

Event MailAccounts(Session &s) {
    return s.Request("MailAccounts", [](ctel::Session &c, auto done) {
        return c.Mail_AccountsReq(std::move(done));
    });
}

// A named function, not a lambda at the call, because both the plain read and the read after a
// write pass it on.
ctel::Request ReadAlarms(ctel::Session &c,
                         ctel::Session::Done<ctel::answer::AlarmClock_ReadReq> done) {
    return c.AlarmClock_ReadReq(std::move(done));
}

ctel::Request ReadDiversions(ctel::Session &c,
                             ctel::Session::Done<ctel::answer::DiversionListReq> done) {
    return c.DiversionListReq(std::move(done));
}

Event Alarms(Session &s) { return s.Request("AlarmClock", ReadAlarms); }

Event Diversions(Session &s) { return s.Request("DiversionList", ReadDiversions); }

// A text field of an event back to the wire's Latin-1 (it came from there).
std::string StringField(const Json &v) {
    // Anything but a string, such as null, becomes an empty text.
    return v.is_string() ? FromUtf8(v.get<std::string>()).text : "";
}

}  // namespace

void AddSettingCommands(CLI::App &app, Selected &sel) {
    auto *noring = app.add_subcommand("noring", "No-ring times of a user");
    // noring has no handler of its own, so a bare "noring" must fail at parsing.
    noring->require_subcommand(1);
    {
        auto a = std::make_shared<NoRingArgs>();
        auto *cmd = noring->add_subcommand("read", "Read the no-ring times");
        AddU16(*cmd, "user", a->user, "user id (default: the registered --user)");
        OnSelect(cmd, sel, [a](Session &s) {
            // Registration is needed only when no user was named; an explicit user is read without
            // it. The 0xffff itself is still sent as the user.
            if (a->user == kOwnUser) s.Register();
            const Event e = s.Request("NoRingtime", [a](ctel::Session &c, auto done) {
                return c.NoRingtimeReadReq(static_cast<uint16_t>(a->user), std::move(done));
            });
            // The answer's second field is its code: the simulator's
            // convention, which the answer's layout does not name.
            const auto code = e["b"].get<int64_t>();
            if (code != 0) Session::Refused("NoRingtime", Session::CodeText("NoRingtime", code));
        });
    }
    {
        auto a = std::make_shared<NoRingArgs>();
        auto *cmd = noring->add_subcommand("write", "Write the no-ring times");
        AddU8(*cmd, "b", a->b, "the flag byte")->required();
        AddU16(*cmd, "w1", a->w1, "first 16-bit value")->required();
        AddU16(*cmd, "w2", a->w2, "second 16-bit value")->required();
        // An option here, unlike in read, because the positions belong to the three values: "write
        // 1 2 3 --of 7" sends user 7, b 1, w1 2, w2 3.
        AddU16(*cmd, "--of", a->user, "user id (default: the registered --user)");
        OnSelect(cmd, sel, [a](Session &s) {
            if (a->user == kOwnUser) s.Register();
            const Event e = s.Request("NoRingtimeWrite", [a](ctel::Session &c, auto done) {
                // The casts keep only the low bits, so they rely on the ranges having been
                // enforced at parsing.
                return c.NoRingtimeWriteReq(
                    static_cast<uint16_t>(a->user), static_cast<uint8_t>(a->b),
                    static_cast<uint16_t>(a->w1), static_cast<uint16_t>(a->w2), std::move(done));
            });
            // Its one value is its code, as the simulator answers.
            const auto code = e["value"].get<int64_t>();
            if (code != 0)
                Session::Refused("NoRingtimeWrite", Session::CodeText("NoRingtimeWrite", code));
        });
    }

    auto *mail = app.add_subcommand("mail", "Mail accounts (default: list them)");
    OnSelect(mail, sel, MailAccounts);
    OnSelect(mail->add_subcommand("accounts", "List the mail accounts"), sel, MailAccounts);
    // Each pass makes its own MailArgs, so add and del do not share an account number. The handler
    // copies add, as the loop variable is gone by the time it runs.
    for (const bool add : {true, false}) {
        auto a = std::make_shared<MailArgs>();
        auto *cmd = mail->add_subcommand(add ? "add" : "del",
                                         add ? "Give the registered --user a mail account"
                                             : "Take a mail account from the registered --user");
        AddU8(*cmd, "account", a->account, "the account number")->required();
        OnSelect(cmd, sel, [a, add](Session &s) {
            // The requests below carry only the account number; the user they apply to comes from
            // the registration.
            s.Register();
            const auto account = static_cast<uint8_t>(a->account);
            const char *what = add ? "MailAddAccount" : "MailDelAccount";
            const Event e = s.Request(what, [account, add](ctel::Session &c, auto done) {
                return add ? c.Mail_AddAccountReq(account, std::move(done))
                           : c.Mail_DelAccountReq(account, std::move(done));
            });
            // The answer is the account list, which has no code: ctel takes
            // the account missing from it, or after an add the user missing
            // from its values, for a refusal.
            const Json *found = nullptr;
            // found points into e, so e has to outlive its use. If an account were listed twice,
            // the last one would count.
            for (const Json &m : e["accounts"])
                if (m["lead"].get<unsigned>() == account) found = &m;
            // The add check below dereferences found, so this relies on Refused not returning.
            if (found == nullptr)
                Session::Refused(what, "MailAccounts shows no account " + std::to_string(account));
            if (add) {
                // The values are compared as user ids: with user 5, the values 3 and 5 pass, while
                // 3 alone or an empty list is a refusal.
                bool has = false;
                for (const Json &v : (*found)["values"])
                    has = has || v.get<unsigned>() == s.options().user;
                if (!has)
                    Session::Refused(what, "MailAccounts does not show user " +
                                               std::to_string(s.options().user) + " on account " +
                                               std::to_string(account));
            }
        });
    }

    OnSelect(app.add_subcommand("rss", "Show the news-feed configuration"), sel, [](Session &s) {
        s.Request("RSSConfig",
                  [](ctel::Session &c, auto done) { return c.RSS_ConfigReq(std::move(done)); });
    });

    auto *alarmCmd = app.add_subcommand("alarm", "The alarm clock (default: read it)");
    OnSelect(alarmCmd, sel, Alarms);
    OnSelect(alarmCmd->add_subcommand("read", "Read the three alarm settings"), sel, Alarms);
    {
        auto a = std::make_shared<AlarmArgs>();
        auto *cmd = alarmCmd->add_subcommand(
            "write", "Change one alarm; what is not given keeps its value. Shows the alarms after");
        cmd->add_option("index", a->index, "which alarm, 0 to 2")
            ->required()
            ->check(CLI::Range(0u, 2u));
        // Takes exactly four values, as "1,2,3,4" or as separate words, each 0 to 255. After
        // parsing the vector therefore holds none or four, which the handler relies on.
        cmd->add_option("--settings", a->settings, "the four setting bytes")
            ->expected(4)
            ->delimiter(',')
            ->check(CLI::Range(0u, 0xffu));
        a->textOpt = cmd->add_option("--text", a->text, "text (at most 20 characters)");
        a->nameOpt = cmd->add_option("--name", a->name, "name (at most 50 characters)");
        OnSelect(cmd, sel, [a](Session &s) {
            // Counts are used instead of testing for empty strings, so that an empty text can be
            // written on purpose.
            const bool hasText = a->textOpt->count() > 0, hasName = a->nameOpt->count() > 0;
            if (a->settings.empty() && !hasText && !hasName)
                throw CliError(kExitUsage, "alarm write: nothing to write; give --settings, --text "
                                           "or --name");
            // Checked before anything is sent.
            std::string text = hasText ? Arg(s, "--text", a->text, kText20Max) : "";
            std::string name = hasName ? Arg(s, "--name", a->name, kText50Max) : "";
            // The write sends a whole alarm, so the current one is read first to fill in what was
            // not given. The lambda limits the Muted guard to this read; the write and the read
            // after it run without it.
            const Event before = [&] {
                Session::Muted m(s);
                return Alarms(s);
            }();
            const Json *old = nullptr;
            for (const Json &x : before["alarms"])
                if (x["index"].get<unsigned>() == a->index) old = &x;
            // Without an old alarm there is nothing to merge with, so all three parts must be
            // given. If alarm 1 is not listed, --text alone stops here before any write, while
            // --settings, --text and --name together go on.
            if (old == nullptr && (a->settings.empty() || !hasText || !hasName))
                throw CliError(kExitFailure,
                               "alarm write: the daemon shows no alarm " +
                                   std::to_string(a->index) +
                                   " to keep values of; give --settings, --text and --name");
            ctel_AlarmClock alarm{};
            alarm.index = static_cast<uint8_t>(a->index);
            // Start from the old values, then let the given ones win. With old settings 1,2,3,4,
            // "write 1 --text Up" sends those four bytes and the old name with the new text.
            if (old != nullptr) {
                alarm.setting1 = (*old)["setting1"].get<uint8_t>();
                alarm.setting2 = (*old)["setting2"].get<uint8_t>();
                alarm.setting3 = (*old)["setting3"].get<uint8_t>();
                alarm.setting4 = (*old)["setting4"].get<uint8_t>();
                if (!hasText) text = StringField((*old)["text"]);
                if (!hasName) name = StringField((*old)["name"]);
            }
            // Must follow the copy of the old settings, which would otherwise overwrite these.
            if (a->settings.size() == 4) {
                alarm.setting1 = static_cast<uint8_t>(a->settings[0]);
                alarm.setting2 = static_cast<uint8_t>(a->settings[1]);
                alarm.setting3 = static_cast<uint8_t>(a->settings[2]);
                alarm.setting4 = static_cast<uint8_t>(a->settings[3]);
            }
            // The struct borrows the buffers of text and name. Take the pointers only after the
            // last assignment to either string, since assigning may move its buffer, and keep both
            // strings alive through the write.
            alarm.text = text.data();
            alarm.name = name.data();
            s.WriteThenRead(
                "AlarmClockWrite",
                [&](ctel::Session &c, auto done) {
                    return c.AlarmClock_WriteReq(alarm, std::move(done));
                },
                "AlarmClock", ReadAlarms);
        });
    }

    auto *div = app.add_subcommand("diversions", "Call diversions (default: list them)");
    OnSelect(div, sel, Diversions);
    OnSelect(div->add_subcommand("list", "List the call diversions"), sel, Diversions);
    {
        auto a = std::make_shared<DiversionArgs>();
        auto *cmd = div->add_subcommand("set", "Set a diversion; shows the diversions after");
        AddU8(*cmd, "b1", a->b1, "leading byte")->required();
        AddU16(*cmd, "w2", a->w2, "16-bit value")->required();
        AddU8(*cmd, "b3", a->b3, "second byte")->required();
        cmd->add_option("s1", a->s1, "first text (at most 20 characters)")->required();
        // Texts are taken by position, so giving s3 requires an s2, if only "". With "set 1 2 3
        // 100", s2 and s3 are sent empty and b4 as 0.
        cmd->add_option("s2", a->s2, "second text (at most 20 characters)");
        cmd->add_option("s3", a->s3, "third text (at most 20 characters)");
        AddU8(*cmd, "--b4", a->b4, "last byte")->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            // Unlike alarm write, nothing is read first: whatever is omitted goes out as empty or
            // 0 and is not kept from an existing diversion. All three texts go through Arg before
            // the request, so a failure there sends nothing.
            const std::string s1 = Arg(s, "s1", a->s1, kText20Max),
                              s2 = Arg(s, "s2", a->s2, kText20Max),
                              s3 = Arg(s, "s3", a->s3, kText20Max);
            s.WriteThenRead(
                "DiversionSet",
                [&](ctel::Session &c, auto done) {
                    // s1, s2 and s3 are captured by reference and passed as raw pointers, so they
                    // must live until WriteThenRead returns.
                    return c.DiversionSetReq(
                        static_cast<uint8_t>(a->b1), static_cast<uint16_t>(a->w2),
                        static_cast<uint8_t>(a->b3), s1.c_str(), s2.c_str(), s3.c_str(),
                        static_cast<uint8_t>(a->b4), std::move(done));
                },
                "DiversionList", ReadDiversions);
        });
    }
}

}  // namespace cli
