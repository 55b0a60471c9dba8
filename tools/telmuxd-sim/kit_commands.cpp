/*
 * Implements the test kit's control commands in pairs. A Check function validates the words of a
 * line and returns an error text, or an empty string when they are good; its partner turns the
 * same words into one call on the simulator's TestKit and returns the answer. The run functions
 * parse the words again and ignore parse errors, so they rely on the check having passed for the
 * same line. No state is kept here between the two steps.
 */
#include "kit_commands.h"

#include "control_args.h"
#include "faults.h"
#include "protocol/messages.h"
#include "sim.h"

namespace sim::kit {
namespace {

namespace msg = libctel::msg;

// Upper limit for the fault delay, the stall and the restart pause alike.
constexpr unsigned long kMaxMs = 600000;         // ten minutes
constexpr unsigned long kMaxCount = 1000000000;  // requests
constexpr double kMaxWithinSeconds = 3600;

// The kit's commands run on the kit the simulator was given; a simulator
// without one (a fuzz target's) refuses them.
template <class F>
std::string WithKit(Sim &sim, F &&f) {
    // Tested when a command runs, not when it is checked: the checks get no Sim, so a line can
    // pass its check and still end in this error.
    return sim.kit() != nullptr ? f(*sim.kit()) : "error this simulator has no test kit";
}

// TYPE: a request's number or name in the message list; a name covers
// every type of its rows.
std::string TypeOf(const std::string &word, std::bitset<256> &types) {
    // Expects an empty set: a bit set beforehand would keep the test at the end from noticing a
    // bad word.
    unsigned long n = 0;
    if (ParseUnsigned(word, 255, n)) {
        // A number without a request in the list sets no bit and so ends in the error below. The
        // limit of 255 makes the cast lossless.
        if (msg::RequestOf(static_cast<uint8_t>(n)) != nullptr) types.set(n);
    } else {
        // Runs on after a match, since several rows may share one name.
        for (const msg::Request &r : msg::kRequests)
            if (r.name == word) types.set(r.type);
    }
    if (types.none())
        return "bad request type '" + word + "' (a request's name or number in the message list)";
    return {};
}

// The set is thrown away; the run function builds its own from the same word.
std::string CheckType(const std::string &word) {
    std::bitset<256> types;
    return TypeOf(word, types);
}

// COUNT is optional and sits at index at. A missing one passes, and Set then leaves Fault::left at
// its default; a count of 0 is refused.
std::string CheckCount(const Words &w, std::size_t at) {
    return w.size() > at ? IsUnsigned(w[at], "count", 1, kMaxCount) : std::string();
}

std::chrono::milliseconds MsOf(const std::string &word) {
    return std::chrono::milliseconds(Unsigned(word));
}

// No value means an unknown word. CheckCorrupt turns that into its error, which is why Corrupt can
// dereference the result untested.
std::optional<Fault::Damage> DamageOf(const std::string &word) {
    if (word == "short") return Fault::kShort;
    if (word == "class") return Fault::kClass;
    if (word == "cut") return Fault::kCut;
    return std::nullopt;
}

// A fault of a checked line: TYPE at words[2], COUNT at countAt.
std::string Set(Sim &sim, const Words &w, Fault::Kind kind, std::size_t countAt,
                std::chrono::milliseconds delay = {}, Fault::Damage damage = Fault::kShort) {
    Fault f;
    f.kind = kind;
    f.damage = damage;
    f.delay = delay;
    f.request = w[2];
    // The error text is dropped because the check has already accepted this word.
    TypeOf(w[2], f.types);
    if (w.size() > countAt) f.left = Unsigned(w[countAt]);
    // The fault is moved out of the captured variable, which is fine as WithKit calls the function
    // at most once.
    return WithKit(sim, [&](TestKit &kit) { return kit.SetFault(std::move(f)); });
}

// conn:N or app:ID.
std::string TargetOf(const std::string &word, Target &t) {
    // Connections count from 1 while application IDs start at 0 and end at 255. On an error t is
    // left as it was.
    if (word.starts_with("conn:")) {
        if (auto e = IsPrefixed(word, "conn:", 1, 0xffffffff); !e.empty()) return e;
        t = {Target::kConn, Unsigned(std::string_view(word).substr(5))};
        return {};
    }
    if (auto e = IsPrefixed(word, "app:", 0, 0xff); !e.empty()) return e;
    t = {Target::kApp, Unsigned(std::string_view(word).substr(4))};
    return {};
}

// Looks at the prefix alone, so that "conn:x" gets the precise error of TargetOf and not a general
// one about a bad argument.
bool IsTarget(const std::string &word) {
    return word.starts_with("conn:") || word.starts_with("app:");
}

// expect NAME [FIELD=VALUE ...] [within:SECONDS] [conn:N|app:ID]
std::string ParseExpect(const Words &w, Expectation &e, std::chrono::milliseconds &within) {
    e.name = w[1];
    within = std::chrono::milliseconds(0);
    bool timed = false, targeted = false;
    // The two prefixes are tried before the equals sign, so "within:a=b" is reported as a bad time
    // and does not become a field.
    for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string &word = w[i];
        if (word.starts_with("within:")) {
            // A repeated argument is an error; the last one does not silently win.
            if (timed) return "more than one within: argument";
            timed = true;
            if (!ParseSeconds(word.substr(7), kMaxWithinSeconds, within))
                return "bad within: argument '" + word + "' (within:SECONDS, 0 to 3600)";
        } else if (IsTarget(word)) {
            if (targeted) return "more than one conn: or app: argument";
            targeted = true;
            if (auto err = TargetOf(word, e.target); !err.empty()) return err;
        } else if (const std::size_t eq = word.find('='); eq != std::string::npos && eq > 0) {
            // Splits at the first equals sign: "a=b=c" is field a with value "b=c", and "a=" has
            // an empty value. "=b" has no field name and falls through to the error.
            e.fields.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        } else {
            return "bad argument '" + word + "' (FIELD=VALUE, within:SECONDS, conn:N or app:ID)";
        }
    }
    return CheckExpectation(e);
}

}  // namespace

std::string CheckDrop(const Words &w) {
    if (auto e = CheckType(w[2]); !e.empty()) return e;
    return CheckCount(w, 3);
}
std::string Drop(Sim &sim, const Words &w) { return Set(sim, w, Fault::kDrop, 3); }

std::string CheckDelay(const Words &w) {
    if (auto e = CheckType(w[2]); !e.empty()) return e;
    // The delay is required, which moves the optional COUNT from index 3 to 4.
    if (auto e = IsUnsigned(w[3], "delay in ms", 1, kMaxMs); !e.empty()) return e;
    return CheckCount(w, 4);
}
std::string Delay(Sim &sim, const Words &w) { return Set(sim, w, Fault::kDelay, 4, MsOf(w[3])); }

std::string CheckDuplicate(const Words &w) { return CheckDrop(w); }
std::string Duplicate(Sim &sim, const Words &w) { return Set(sim, w, Fault::kDuplicate, 3); }

std::string CheckCorrupt(const Words &w) {
    if (auto e = CheckType(w[2]); !e.empty()) return e;
    if (!DamageOf(w[3])) return "bad damage '" + w[3] + "' (short, class or cut)";
    return CheckCount(w, 4);
}
std::string Corrupt(Sim &sim, const Words &w) {
    return Set(sim, w, Fault::kCorrupt, 4, {}, *DamageOf(w[3]));
}

// A stall applies to one connection, so app:ID is not accepted here.
std::string CheckStall(const Words &w) {
    if (auto e = IsPrefixed(w[2], "conn:", 1, 0xffffffff); !e.empty()) return e;
    return IsUnsigned(w[3], "stall in ms", 1, kMaxMs);
}
std::string Stall(Sim &sim, const Words &w) {
    return WithKit(sim, [&](TestKit &kit) {
        return kit.Stall(Unsigned(std::string_view(w[2]).substr(5)), MsOf(w[3]));
    });
}

std::string Clear(Sim &sim, const Words &) {
    return WithKit(sim, [](TestKit &kit) { return kit.ClearFaults(); });
}
std::string Faults(Sim &sim, const Words &) {
    return WithKit(sim, [](const TestKit &kit) { return kit.Faults(); });
}

// restart [keep|reset] [PAUSE_MS]
std::string CheckRestart(const Words &w) {
    // i walks over the optional parts and must end at the word count. "restart reset 500" takes it
    // from 1 to 2 to 3, which is the size.
    std::size_t i = 1;
    if (i < w.size() && (w[i] == "keep" || w[i] == "reset")) ++i;
    if (i < w.size()) {
        // Picks the more helpful message: "restart kep" has a non-digit where the mode could
        // stand, so the mode is blamed. "restart 700000" is all digits and "restart keep x" is
        // past the mode, so both get the pause error.
        if (auto e = IsUnsigned(w[i], "pause in ms", 0, kMaxMs); !e.empty())
            return w[i].find_first_not_of("0123456789") != std::string::npos && i == 1
                       ? "bad restart mode '" + w[i] + "' (keep or reset)"
                       : e;
        ++i;
    }
    return i < w.size() ? "bad argument '" + w[i] + "' (restart [keep|reset] [PAUSE_MS])"
                        : std::string();
}
std::string Restart(Sim &sim, const Words &w) {
    // Without a mode the pause moves up: "restart 500" gives pauseAt 1, a pause of 500 ms and no
    // reset. No pause means 0.
    const bool mode = w.size() > 1 && (w[1] == "keep" || w[1] == "reset");
    const bool reset = mode && w[1] == "reset";
    const std::size_t pauseAt = mode ? 2 : 1;
    const auto pause = w.size() > pauseAt ? MsOf(w[pauseAt]) : std::chrono::milliseconds(0);
    return WithKit(sim, [&](TestKit &kit) { return kit.Restart(reset, pause); });
}

// requests [conn:N|app:ID] [--json]
std::string CheckRequests(const Words &w) {
    // Both arguments may come in either order but once; a second one falls through to the error.
    bool json = false, targeted = false;
    for (std::size_t i = 1; i < w.size(); ++i) {
        Target t;
        if (w[i] == "--json" && !json) {
            json = true;
        } else if (IsTarget(w[i]) && !targeted) {
            targeted = true;
            if (auto e = TargetOf(w[i], t); !e.empty()) return e;
        } else {
            return "bad argument '" + w[i] + "' (requests [conn:N|app:ID] [--json])";
        }
    }
    return {};
}
std::string Requests(Sim &sim, const Words &w) {
    Target t;
    bool json = false;
    // After the check, a word that is not --json can only be a target. Without one, t keeps its
    // default.
    for (std::size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "--json")
            json = true;
        else
            TargetOf(w[i], t);
    }
    return WithKit(sim, [&](const TestKit &kit) { return kit.Requests(t, json); });
}

std::string CheckExpect(const Words &w) {
    Expectation e;
    // Left unset here because ParseExpect assigns it before its first return.
    std::chrono::milliseconds within;
    return ParseExpect(w, e, within);
}
std::string Expect(Sim &sim, const Words &w) {
    Expectation e;
    std::chrono::milliseconds within;
    ParseExpect(w, e, within);
    return WithKit(sim, [&](TestKit &kit) { return kit.Expect(std::move(e), within); });
}

}  // namespace sim::kit
