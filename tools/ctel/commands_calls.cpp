// dial, answer, hangup, hold, retrieve, conference, transfer and the other
// call requests. A call belongs to the application: the daemon names the
// application's calls (type 20) when a run registers, so a run can act on a
// call that another one placed.
#include <string>

#include "commands.h"

namespace cli {

namespace {

// Filled by the parser and read later by the action. The two option pointers let the action ask
// whether --list or --book was given at all, which the numbers cannot tell, as 0 is a valid list
// and a valid book. The App owns the options, so it must still exist when the action runs.
struct DialArgs {
    std::string number;
    std::string own;
    unsigned b3 = 0, b6 = 0;
    unsigned list = 0, entry = 0, book = 0, entryId = 0;
    unsigned numberIndex = 0;
    CLI::Option *listOpt = nullptr, *bookOpt = nullptr;
};

// Shared in shape, not in content: each command that uses it makes its own instance and binds just
// the fields it needs. The initial values are what goes out when an optional argument is left off.
struct CallArgs {
    unsigned w = 0, b = 0, value = 0;
    bool wait = false;
    std::string call = "active";
    std::string s1, s2, s3;
    unsigned b5 = 0, b6 = 0, b7 = 0;
    std::string data;
    bool hex = false;
};

// Drops spaces and colons wherever they stand, then reads the digits in pairs: "2a 45 50 23"
// becomes 2a455023 and gives 4 bytes. Text with no digits gives an empty vector, not an error.
std::vector<uint8_t> ParseHex(const std::string &text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':') digits += c;
    // An even count also guarantees that substr below yields two characters every time.
    if (digits.size() % 2 != 0) throw CliError(kExitUsage, "uui: odd number of hex digits");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string pair = digits.substr(i, 2);
        // Checked before stoul, which is more lenient: it would take "+5" as 5, and for "zz" it
        // would throw an exception of its own instead of a CliError with the usage exit code.
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw CliError(kExitUsage, "uui: not a hex byte: '" + pair + "'");
        out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return out;
}

}  // namespace

// Each command is set up the same way: an argument struct where needed, its options, and an action
// given to OnSelect. Nothing is sent while this runs. The actions check or convert their texts
// first, then register, make the request and, except for snoop, end with Linger, either directly
// or through CallControl.
void AddCallCommands(CLI::App &app, Selected &sel) {
    {
        // The options keep references to these fields and the action runs after this function has
        // returned. The action's copy of the pointer keeps the struct alive until then.
        auto a = std::make_shared<DialArgs>();
        auto *cmd = app.add_subcommand(
            "dial", "Dial a number, a call-list entry (--list, --entry) or a phone-book entry "
                    "(--book, --entry-id); shows the call as it is set up");
        auto *num = cmd->add_option("number", a->number,
                                    "the number to dial: digits, * # + (any bytes "
                                    "with --bytes)");
        cmd->add_option("--own", a->own, "own number to call from (at most 20 characters)");
        AddU8(*cmd, "--b3", a->b3, "the dial request's byte b3 (the simulator only logs it)")
            ->capture_default_str();
        AddU8(*cmd, "--b6", a->b6, "the dial request's byte b6 (the simulator ignores it)")
            ->capture_default_str();
        auto *list = cmd->add_option("--list", a->list, "dial from daemon call list 0, 1 or 2")
                         ->check(CLI::Range(0u, 2u));
        auto *entry = AddU16(*cmd, "--entry", a->entry, "entry index in --list");
        // The request carries the book's low four bits only.
        auto *book = cmd->add_option("--book", a->book, "dial from phone book B, 0 to 15")
                         ->check(CLI::Range(0u, 15u));
        auto *entryId = AddU16(*cmd, "--entry-id", a->entryId, "entry id in --book");
        a->listOpt = list;
        a->bookOpt = book;
        AddU16(*cmd, "--number-index", a->numberIndex, "which number of the entry")
            ->capture_default_str();
        // Both directions are needed: --list without --entry fails in the parser, and so does
        // --entry without --list. The book pair below works alike.
        list->needs(entry);
        entry->needs(list);
        book->needs(entryId);
        entryId->needs(book);
        // With the line below, at most one of number, --list and --book gets through the parser.
        // Giving none of them does get through and is caught in the action.
        num->excludes(list)->excludes(book);
        list->excludes(book);
        OnSelect(cmd, sel, [a](Session &s) {
            const std::string own = Arg(s, "--own", a->own, kText20Max);
            // Points into own, which therefore has to stay in scope until the request has been
            // made. An empty --own counts as no own number and is passed as null.
            const char *ownArg = a->own.empty() ? nullptr : own.c_str();
            const auto b3 = static_cast<uint8_t>(a->b3);
            std::string number;
            // Asks the options rather than the values, because --list 0 and --book 0 are valid and
            // equal the defaults.
            if (a->listOpt->count() == 0 && a->bookOpt->count() == 0) {
                if (a->number.empty())
                    throw CliError(kExitUsage, "dial: give a number, --list or --book");
                // Looks at the number as typed, before Arg converts it, and throws before
                // Register, so a mistyped number is never sent.
                CheckDialString(s, a->number);
                number = Arg(s, "number", a->number, kText8Max);
            }
            s.Register();
            s.Request("Dial", [&](ctel::Session &c, auto done) {
                // The exclusions set on the options leave at most one of these two tests true;
                // when neither is, number was filled in above.
                if (a->listOpt->count() > 0)
                    return c.DialReqList(ownArg, b3, 0, static_cast<uint8_t>(a->list),
                                         static_cast<uint16_t>(a->entry), std::move(done));
                if (a->bookOpt->count() > 0)
                    return c.DialReqBook(ownArg, b3, 0, static_cast<uint8_t>(a->book),
                                         static_cast<uint16_t>(a->entryId),
                                         static_cast<uint16_t>(a->numberIndex), std::move(done));
                // Only this form carries --b6; the list and book requests have no place for it.
                return c.DialReq(ownArg, b3, 0, number.c_str(), static_cast<uint8_t>(a->b6),
                                 std::move(done));
            });
            s.Linger();
        });
    }
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand(
            "answer", "Answer the ringing call; the daemon answers with its call progress");
        AddU16(*cmd, "--w", a->w, "the answer's 16-bit value")->capture_default_str();
        AddU8(*cmd, "--b", a->b, "the answer's byte")->capture_default_str();
        cmd->add_flag("--wait", a->wait, "wait (up to --timeout) for the connect indication first");
        OnSelect(cmd, sel, [a](Session &s) {
            s.Register();
            // Named compares the event's name and nothing else, so any ConnectInd ends the wait,
            // whichever call it is about.
            if (a->wait) s.Wait("ConnectInd", Named("ConnectInd"));
            CallControl(s, "ConnectResp", [&](ctel::Session &c, auto done) {
                // The casts lose nothing, since AddU16 and AddU8 have already held the values to
                // 0xffff and 0xff. The same goes for the other numeric arguments in these
                // commands.
                return c.ConnectResp(static_cast<uint16_t>(a->w), 0, static_cast<uint8_t>(a->b),
                                     std::move(done));
            });
        });
    }
    {
        // The transform turns "all" into "active" before the membership check sees it, so the old
        // name is accepted although the check does not list it.
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("hangup", "End the active call, or one call by --call");
        // Mode 0 leaves the choice to the daemon: the simulator ends the
        // active call (both in a conference), else the held one, else turns
        // a ringing call away. "all" is that mode's old name, still taken.
        cmd->add_option("--call", a->call,
                        "active (the daemon picks: the simulator ends the active call, else the "
                        "held one, else the ringing one; 'all' is an old name for it), first or "
                        "second (by the call ids of the last CallInfo)")
            ->transform([](std::string v) { return v == "all" ? std::string("active") : v; })
            ->check(CLI::IsMember({"active", "first", "second"}))
            ->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            // The check has left three possible words, so 0 can only mean "active": --call second
            // gives 2, and --call all gives 0.
            const int32_t mode = a->call == "first" ? 1 : a->call == "second" ? 2 : 0;
            CallControl(s, "Disconnect", [mode](ctel::Session &c, auto done) {
                return c.DisconnectReq(mode, std::move(done));
            });
        });
    }
    // hold, retrieve and transfer take no arguments, so their actions capture nothing and need no
    // argument struct.
    OnSelect(app.add_subcommand("hold", "Put the active call on hold"), sel, [](Session &s) {
        CallControl(s, "Hold",
                    [](ctel::Session &c, auto done) { return c.HoldReq(std::move(done)); });
    });
    OnSelect(app.add_subcommand("retrieve", "Take back a held call"), sel, [](Session &s) {
        CallControl(s, "Retrieve",
                    [](ctel::Session &c, auto done) { return c.RetrieveReq(std::move(done)); });
    });
    OnSelect(app.add_subcommand("transfer", "Connect the two calls with each other"), sel,
             [](Session &s) {
                 CallControl(s, "Transfer", [](ctel::Session &c, auto done) {
                     return c.TransferReq(std::move(done));
                 });
             });
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("conference", "Join the two calls");
        AddU8(*cmd, "value", a->value, "the conference request's byte")->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            // Goes through CallControl, so a progress of 255 in the answer counts as a refusal.
            CallControl(s, "Conference", [a](ctel::Session &c, auto done) {
                return c.ConferenceReq(static_cast<uint8_t>(a->value), std::move(done));
            });
        });
    }
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("progress", "Send a call-progress byte");
        AddU8(*cmd, "value", a->value, "the progress byte")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            // Echoed by the daemon: any value, 255 too, is the answer.
            s.Register();
            // CallControl would not do here: it takes progress 255 for a refusal, while "progress
            // 255" has to succeed when its own value comes back.
            s.Request("CallProgress", [a](ctel::Session &c, auto done) {
                return c.CallProgressReq(static_cast<uint8_t>(a->value), std::move(done));
            });
            s.Linger();
        });
    }
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("voice-resp", "Send the voice-data answer");
        AddU16(*cmd, "--w", a->w, "the answer's 16-bit value")->capture_default_str();
        AddU8(*cmd, "--b", a->b, "the answer's byte")->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            s.Register();
            // Uses Send where the call controls use Request, as the list commands do for requests
            // that have no answer of their own. Linger then takes the events that follow.
            s.Send("VoiceDataResp", [&](ctel::Session &c, auto done) {
                return c.VoiceDataResp(static_cast<uint16_t>(a->w), 0, static_cast<uint8_t>(a->b),
                                       std::move(done));
            });
            s.Linger();
        });
    }
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("snoop", "Send a monitoring (snoop) request");
        cmd->add_option("s1", a->s1, "first text (at most 20 characters)")->required();
        cmd->add_option("s2", a->s2, "second text (at most 20 characters)")->required();
        AddU8(*cmd, "b", a->b, "the request's byte")->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            // Both texts are converted before Register, and they have to outlive the request,
            // which gets pointers into them.
            const std::string s1 = Arg(s, "s1", a->s1, kText20Max),
                              s2 = Arg(s, "s2", a->s2, kText20Max);
            s.Register();
            // The action ends with this request; unlike the other commands here, it does not
            // linger for later events.
            s.Request("Snoop", [&](ctel::Session &c, auto done) {
                return c.SnoopReq(s1.c_str(), s2.c_str(), static_cast<uint8_t>(a->b),
                                  std::move(done));
            });
        });
    }
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("signal", "Send a signalling request");
        cmd->add_option("s1", a->s1, "first text (at most 255 characters)")->required();
        cmd->add_option("s2", a->s2, "second text (at most 255 characters)")->required();
        cmd->add_option("s3", a->s3, "third text (at most 255 characters)")->required();
        AddU8(*cmd, "b5", a->b5, "byte 5")->capture_default_str();
        AddU8(*cmd, "b6", a->b6, "byte 6")->capture_default_str();
        AddU8(*cmd, "b7", a->b7, "byte 7")->capture_default_str();
        OnSelect(cmd, sel, [a](Session &s) {
            // The limit is that of a length-prefixed text, 255, not the 20 that snoop's fixed
            // fields allow.
            const std::string s1 = Arg(s, "s1", a->s1, kText8Max),
                              s2 = Arg(s, "s2", a->s2, kText8Max),
                              s3 = Arg(s, "s3", a->s3, kText8Max);
            s.Register();
            s.Send("Signal", [&](ctel::Session &c, auto done) {
                return c.SignalReq(s1.c_str(), s2.c_str(), s3.c_str(), static_cast<uint8_t>(a->b5),
                                   static_cast<uint8_t>(a->b6), static_cast<uint8_t>(a->b7),
                                   std::move(done));
            });
            s.Linger();
        });
    }
    {
        auto a = std::make_shared<CallArgs>();
        auto *cmd = app.add_subcommand("uui", "Send user-to-user data on the active call");
        cmd->add_option("data", a->data, "the data: text, or hex bytes with --hex")->required();
        cmd->add_flag("--hex", a->hex, "data is hex bytes (\"2a 45 50 23\")");
        OnSelect(cmd, sel, [a](Session &s) {
            std::vector<uint8_t> bytes;
            if (a->hex) {
                bytes = ParseHex(a->data);
            } else {
                // The limit is the largest count that the request's 16-bit length can hold.
                const std::string t = Arg(s, "data", a->data, 0xffff);
                bytes.assign(t.begin(), t.end());
            }
            // Needed for --hex, as ParseHex sets no limit. Without it, 65536 bytes would be cast
            // to a length of 0 below.
            if (bytes.size() > 0xffff) throw CliError(kExitUsage, "uui: at most 65535 bytes");
            s.Register();
            s.Send("UserUser", [&](ctel::Session &c, auto done) {
                // The length travels with the pointer, so zero bytes are kept: "00 41" goes out as
                // two bytes. Empty data, such as --hex with only spaces, is passed as length 0 and
                // a null pointer.
                return c.UserUserReq(static_cast<uint16_t>(bytes.size()),
                                     bytes.empty() ? nullptr : bytes.data(), std::move(done));
            });
            s.Linger();
        });
    }
}

}  // namespace cli
