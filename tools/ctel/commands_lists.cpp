// calllist: the daemon's three call lists (0, 1, 2) and the local lists of
// the phone-book store (16, 17, information only).
#include "commands.h"

namespace cli {

namespace {

struct ListArgs {
    unsigned list = 0;
    unsigned index = 0;
    unsigned flags = 0;
};

// The lists a request can name: the daemon's 0, 1 and 2 (flags: 1 and 2
// only), and for information also the store's local lists 16 and 17.
enum class Lists { kAll, kDaemon, kFlagged };

CLI::Option *AddList(CLI::App &cmd, unsigned &list, Lists which = Lists::kDaemon) {
    switch (which) {
        case Lists::kAll:
            return cmd.add_option("list", list, "list index: 0, 1, 2 (daemon), 16, 17 (local)")
                ->required()
                ->check(CLI::IsMember({0u, 1u, 2u, 16u, 17u}));
        case Lists::kDaemon:
            return cmd.add_option("list", list, "list index: 0, 1 or 2")
                ->required()
                ->check(CLI::Range(0u, 2u));
        case Lists::kFlagged: break;
    }
    return cmd.add_option("list", list, "list index: 1 or 2")
        ->required()
        ->check(CLI::Range(1u, 2u));
}

Event Info(Session &s, unsigned list) {
    return s.Request("ListInfo", [list](ctel::Session &c, auto done) {
        return c.List_InfoReq(static_cast<int32_t>(list), std::move(done));
    });
}

// An entry. The daemon answers an index it does not have with an empty
// record (no texts, no time), which ctel takes for a refusal: the answer
// has no code to say so, and an entry with nothing in it is a guess.
Event Entry(Session &s, unsigned list, unsigned index) {
    Event e = s.Request("ListEntry", [list, index](ctel::Session &c, auto done) {
        return c.List_EntryReq(static_cast<int32_t>(list), static_cast<uint16_t>(index),
                               std::move(done));
    });
    const auto blank = [](const Json &v) { return v.is_null() || v == ""; };
    bool noTime = true;
    if (e["time"].is_object())
        for (const auto &[k, v] : e["time"].items()) noTime = noTime && v == 0;
    if (blank(e["text1"]) && blank(e["text2"]) && blank(e["text3"]) && noTime)
        Session::Refused("ListEntry", "list " + std::to_string(list) + " has no entry " +
                                          std::to_string(index) + " (an empty record)");
    return e;
}

}  // namespace

void AddListCommands(CLI::App &app, Selected &sel) {
    auto *cl = app.add_subcommand("calllist", "Read and change the call lists");
    cl->alias("cl");
    cl->require_subcommand(1);
    {
        auto a = std::make_shared<ListArgs>();
        auto *cmd = cl->add_subcommand("info", "Number of entries of a list");
        AddList(*cmd, a->list, Lists::kAll);
        OnSelect(cmd, sel, [a](Session &s) { Info(s, a->list); });
    }
    {
        auto a = std::make_shared<ListArgs>();
        auto *cmd = cl->add_subcommand("entry", "One entry of a daemon list");
        AddList(*cmd, a->list);
        AddU16(*cmd, "index", a->index, "entry index")->required();
        OnSelect(cmd, sel, [a](Session &s) { Entry(s, a->list, a->index); });
    }
    {
        auto a = std::make_shared<ListArgs>();
        auto *cmd = cl->add_subcommand("entries", "Every entry of a daemon list");
        AddList(*cmd, a->list);
        OnSelect(cmd, sel, [a](Session &s) {
            const unsigned count = Info(s, a->list)["entry_count"].get<unsigned>();
            for (unsigned i = 0; i < count; ++i) Entry(s, a->list, i);
        });
    }
    {
        auto a = std::make_shared<ListArgs>();
        auto *cmd = cl->add_subcommand("remove", "Remove one entry");
        AddList(*cmd, a->list);
        AddU16(*cmd, "index", a->index, "entry index")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            // Answered only when there was such an entry: silence is the
            // refusal (exit 3).
            s.Request(
                "ListRemove",
                [a](ctel::Session &c, auto done) {
                    return c.List_RemoveReq(static_cast<int32_t>(a->list),
                                            static_cast<uint16_t>(a->index), std::move(done));
                },
                "ListRemove of list " + std::to_string(a->list) + " entry " +
                    std::to_string(a->index));
        });
    }
    {
        auto a = std::make_shared<ListArgs>();
        auto *cmd = cl->add_subcommand("clear", "Clear a list; shows its information after");
        AddList(*cmd, a->list);
        OnSelect(cmd, sel, [a](Session &s) {
            s.Send("ListClear", [a](ctel::Session &c, auto done) {
                return c.List_ClearReq(static_cast<int32_t>(a->list), std::move(done));
            });
            Info(s, a->list);
        });
    }
    {
        auto a = std::make_shared<ListArgs>();
        auto *cmd = cl->add_subcommand("flags", "Set the flags byte of an entry (lists 1 and 2)");
        AddList(*cmd, a->list, Lists::kFlagged);
        AddU16(*cmd, "index", a->index, "entry index")->required();
        AddU8(*cmd, "flags", a->flags, "the flags byte")->required();
        OnSelect(cmd, sel, [a](Session &s) {
            s.Send("ListSetFlags", [a](ctel::Session &c, auto done) {
                return c.List_SetFlagsReq(static_cast<int32_t>(a->list),
                                          static_cast<uint16_t>(a->index),
                                          static_cast<uint8_t>(a->flags), std::move(done));
            });
            // No answer of its own: the list's information tells whether
            // there was such an entry.
            if (Info(s, a->list)["entry_count"].get<unsigned>() <= a->index)
                Session::Refused("ListSetFlags", "list " + std::to_string(a->list) +
                                                     " has no entry " + std::to_string(a->index));
        });
    }
}

}  // namespace cli
