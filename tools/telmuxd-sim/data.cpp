/*
 * Converts the simulator's state to JSON text and back, and refuses data that the simulator or its
 * frames could not hold. Each part of the state has one Fields list, and a visitor is passed over
 * it: Writer collects the values, Reader looks up each key and checks it against its limit. ToJson
 * and Read recurse through these lists, choosing by C++ type how a value is handled. ParseState
 * runs the stages in order: nesting depth, JSON syntax, fields, then references between parts.
 * Faults found on the way are thrown as exceptions and leave ParseState as SetupError, so a caller
 * gets a complete state or none.
 */
#include "data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/counted.h"
#include "common/regular_file.h"
#include "frames.h"
#include "server.h"
#include "sim.h"

namespace sim {
namespace {

using nlohmann::json;

// The limits a field keeps, by its kind; a field given none keeps its
// type's range (numbers) or kMaxText bytes (texts).
struct None {};
// Num{1} sets just the minimum. The maximum may exceed what the field's type holds, because
// ReadNumber lowers it to the type's own.
struct Num {  // a whole number from min to max
    uint64_t min = 0, max = std::numeric_limits<uint64_t>::max();
};
// ReadText reports any text below min as empty, which holds as long as min is 0 or 1.
struct Txt {  // min to max bytes, in Latin-1
    std::size_t min = 0, max = kMaxText;
};
template <class Each = None>
struct Items {  // at most max items, each keeping each
    // Read takes the limit's max for every vector, so a vector field listed without Items does not
    // compile.
    std::size_t max = 0;
    Each each{};
};

// Every field of each part of the state with the limits of the wire and of
// the simulator: one list per part, walked both to write JSON (StateJson)
// and to read and check it (ParseState), so the two cannot differ.
template <class V>
void Fields(V &v, NoRingTime &n) {
    v("flag", n.flag);
    v("from", n.from);
    v("to", n.to);
    v("days", n.days);
}
template <class V>
void Fields(V &v, User &u) {
    // Ids start at 1, so a 0 in the data is refused.
    v("id", u.id, Num{1});
    v("name", u.name, Txt{1});
    v("app", u.app);
    v("profile0", u.profile0);
    v("profile1", u.profile1);
    v("noRing", u.noRing);
}
template <class V>
void Fields(V &v, Registration &g) {
    v("userId", g.userId);
    v("endpoint", g.endpoint);
    v("app", g.app);
}
template <class V>
void Fields(V &v, Msn &m) {
    // Texts with a width are bounded by the type's own constant, so a longer one is refused on
    // reading and not cut.
    v("lead", m.lead);
    v("number", m.number, Txt{0, Msn::kNumberWidth});
    v("text", m.text, Txt{0, Msn::kTextWidth});
}
template <class V>
void Fields(V &v, PhonePreferences &p) {
    v("msns", p.msns, Items<>{PhonePreferences::kMaxMsns});
    v("byte0", p.byte0);
    v("text", p.text, Txt{0, PhonePreferences::kTextWidth});
    v("value22", p.value22);
    v("byte24", p.byte24);
    v("byte25", p.byte25);
    v("value26", p.value26);
    v("byte28", p.byte28);
}
template <class V>
void Fields(V &v, CallTime &t) {
    v("day", t.day);
    v("month", t.month);
    v("year", t.year);
    v("hour", t.hour);
    v("minute", t.minute);
    v("span", t.span);
    v("extra1", t.extra1);
}
template <class V>
void Fields(V &v, ListEntry &e) {
    v("number", e.number);
    v("name", e.name);
    v("msn", e.msn);
    v("time", e.time);
    v("flags", e.flags);
    v("value", e.value);
}
// The users of an account or a feed are ids of users, each once.
constexpr Items<Num> kUserIds{State::kMaxUsers, Num{1}};
template <class V>
void Fields(V &v, MailAccount &m) {
    v("lead", m.lead);
    v("name", m.name);
    v("server", m.server);
    v("login", m.login);
    v("address", m.address);
    v("port", m.port);
    // The limit covers the count and the range of the ids; whether each id names a user, and just
    // once, is checked by CheckReferences when all parts are read.
    v("users", m.users, kUserIds);
    v("interval", m.interval);
    v("enabled", m.enabled);
    v("unread", m.unread);
}
template <class V>
void Fields(V &v, Feed &f) {
    v("lead", f.lead);
    v("title", f.title);
    v("url", f.url);
    v("refresh", f.refresh);
    v("enabled", f.enabled);
    v("users", f.users, kUserIds);
}
template <class V>
void Fields(V &v, Alarm &a) {
    v("setting1", a.setting1);
    v("setting2", a.setting2);
    v("setting3", a.setting3);
    v("setting4", a.setting4);
    v("text", a.text, Txt{0, Alarm::kTextWidth});
    v("name", a.name, Txt{0, Alarm::kNameWidth});
}
template <class V>
void Fields(V &v, Diversion &d) {
    v("lead", d.lead);
    v("word", d.word);
    v("second", d.second);
    v("text1", d.text1, Txt{0, Diversion::kTextWidth});
    v("text2", d.text2, Txt{0, Diversion::kTextWidth});
    v("third", d.third);
    v("text3", d.text3, Txt{0, Diversion::kTextWidth});
}
template <class V>
void Fields(V &v, TamMessage &m) {
    v("id", m.id, Num{1});
    v("caller", m.caller);
    v("time", m.time);
    v("fresh", m.fresh);
}
template <class V>
void Fields(V &v, Tam &t) {
    v("enabled", t.enabled);
    v("activePrompt", t.activePrompt, Num{0, 2});  // A, R, E
    v("prompts", t.prompts);
    v("messages", t.messages, Items<>{Tam::kMaxMessages});
    // Stored along with the messages, so a state read back goes on numbering where it was.
    v("nextMessageId", t.nextMessageId, Num{1});
}
template <class V>
void Fields(V &v, State &s) {
    // The order here is the order of reading, so with several faults the first part in this list
    // is the one reported. References are left for later, which lets the data give its parts in
    // any order.
    v("users", s.users, Items<>{State::kMaxUsers});
    // Each user at each endpoint once.
    v("registrations", s.registrations, Items<>{State::kMaxUsers * 256});
    v("prefs", s.prefs);
    v("lists", s.lists, Items<>{State::kMaxListEntries});
    // An account and a feed are named by their lead byte; the frames that
    // list them bound them further (CheckFrames).
    v("mail", s.mail, Items<>{256});
    v("feeds", s.feeds, Items<>{256});
    v("alarms", s.alarms);
    v("diversions", s.diversions, Items<>{State::kMaxDiversions});
    v("monitor", s.monitor);
    v("tam", s.tam);
}

// These traits let ToJson and Read pick out containers at compile time. They match the bare type,
// so const and references must be stripped first, as ToJson does.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// --- writing

json ToJson(auto &value);

// Takes a limit so that it can be called like Reader, but ignores it: writing checks nothing.
class Writer {
public:
    template <class T, class L = None>
    void operator()(const char *key, T &field, const L & = {}) {
        // The json object sorts its keys, so the text lists them alphabetically and not in the
        // order of the field lists.
        out[key] = ToJson(field);
    }
    // Starts as an object, since a default json value is null.
    json out = json::object();
};

// Chooses by type: numbers and bools as they are, texts, containers item by item, and the rest
// through its Fields list. A new struct in the state therefore needs a Fields overload to compile.
json ToJson(auto &value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_arithmetic_v<T>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // JSON text is UTF-8, and dump() throws on bytes that are not valid UTF-8, as raw Latin-1
        // letters would be.
        return Latin1ToUtf8(value);
    } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
        // Made an array at once so that an empty list is written as [] and not as null, which
        // ItemCount would refuse.
        json out = json::array();
        for (auto &item : value) out.push_back(ToJson(item));
        return out;
    } else {
        Writer w;
        Fields(w, value);
        return std::move(w.out);
    }
}

// --- reading

// A fault of the file's content: "JSON path: reason".
class DataFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string &path, const std::string &why) {
    throw DataFault(path.empty() ? why : path + ": " + why);
}

// A key as a step of a JSON pointer (RFC 6901), with control characters
// escaped as JSON does and cut short when long, for messages.
std::string PathStep(const std::string &key) {
    // dump() does the escaping and adds quotes, which the loop leaves out. The key a/b comes out
    // as a~1b, so its slash cannot be mistaken for a step of the path.
    std::string quoted = json(key.substr(0, 40)).dump();
    std::string out;
    for (char c : std::string_view(quoted).substr(1, quoted.size() - 2)) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return key.size() > 40 ? out + "..." : out;
}

// Declared ahead because Reader and Read call each other, once for each level of nesting.
template <class T, class L>
void Read(const json &j, const std::string &path, T &out, const L &limit);

// Reads the fields of one JSON object. An absent key is no fault: the field keeps the value it
// had, which is the type's default in a new State. It holds references to the object and the path,
// so both must outlive it.
class Reader {
public:
    Reader(const json &object, const std::string &path) : object_(object), path_(path) {}

    template <class T, class L = None>
    void operator()(const char *key, T &field, const L &limit = {}) {
        // Noted even when the object lacks the key, so the list holds the keys that are allowed,
        // not those found.
        known_.push_back(key);
        if (const auto it = object_.find(key); it != object_.end())
            Read(*it, path_ + "/" + key, field, limit);
    }
    // To be called after Fields has walked the reader; before that no key is known and every one
    // would be refused.
    void RefuseUnknown() const {
        for (const auto &[key, value] : object_.items())
            if (std::find(known_.begin(), known_.end(), key) == known_.end())
                Fail(path_ + "/" + PathStep(key), "unknown field");
    }

private:
    const json &object_;
    const std::string &path_;
    std::vector<std::string_view> known_;
};

std::string Found(const json &j) { return std::string("found ") + j.type_name(); }

template <class T>
void ReadNumber(const json &j, const std::string &path, T &out, Num limit) {
    // The smaller of both maxima counts: a uint16_t field with Num{1} takes 1 to 65535, and 70000
    // fails as "70000 is above 65535". This keeps the cast below from losing bits.
    const uint64_t max = std::min<uint64_t>(limit.max, std::numeric_limits<T>::max());
    if (j.is_number_unsigned()) {
        const auto v = j.get<uint64_t>();
        if (v < limit.min) Fail(path, std::to_string(v) + " is below " + std::to_string(limit.min));
        if (v > max) Fail(path, std::to_string(v) + " is above " + std::to_string(max));
        out = static_cast<T>(v);
    } else if (j.is_number_integer()) {
        // The parser stores numbers without a minus sign as unsigned, so what arrives here is
        // negative and below any minimum.
        Fail(path, j.dump() + " is below " + std::to_string(limit.min));
    } else if (j.is_number_float()) {
        // Decided by how the number is written: 1.0 is refused as well, although its value is
        // whole.
        Fail(path, j.dump() + " is not a whole number");
    } else {
        Fail(path, "a number was expected, " + Found(j));
    }
}

void ReadText(const json &j, const std::string &path, std::string &out, Txt limit) {
    if (!j.is_string()) Fail(path, "a text was expected, " + Found(j));
    if (!Utf8ToLatin1(j.get_ref<const std::string &>(), out))
        Fail(path, "the text has characters beyond Latin-1");
    // Sizes are compared after the conversion, as the limits count Latin-1 bytes: é is two bytes
    // in the file but one here.
    if (out.size() < limit.min) Fail(path, "the text is empty");
    if (out.size() > limit.max)
        Fail(path, "the text is " + std::to_string(out.size()) + " bytes in Latin-1, above " +
                       std::to_string(limit.max));
}

// A vector passes a minimum of 0; a fixed array passes its size as both bounds, so its items must
// all be there.
void ItemCount(const json &j, const std::string &path, std::size_t min, std::size_t max) {
    if (!j.is_array()) Fail(path, "an array was expected, " + Found(j));
    if (j.size() > max)
        Fail(path, libctel::Counted(j.size(), "item") + ", above the " + std::to_string(max) +
                       " that fit");
    if (j.size() < min)
        Fail(path, libctel::Counted(j.size(), "item") + " where there are " + std::to_string(min));
}

template <class T, class L>
void Read(const json &j, const std::string &path, T &out, const L &limit) {
    // bool has to come before the integral branch, since it counts as an integral type and would
    // otherwise be read as a number.
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) Fail(path, "true or false was expected, " + Found(j));
        out = j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_same_v<L, Num>)
            ReadNumber(j, path, out, limit);
        else
            ReadNumber(j, path, out, Num{});
    } else if constexpr (std::is_same_v<T, std::string>) {
        if constexpr (std::is_same_v<L, Txt>)
            ReadText(j, path, out, limit);
        else
            ReadText(j, path, out, Txt{});
    } else if constexpr (IsVector<T>::value) {
        // The count is checked before resize, so an array over the limit is refused without making
        // room for its items.
        ItemCount(j, path, 0, limit.max);
        out.resize(j.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            Read(j[i], path + "/" + std::to_string(i), out[i], limit.each);
    } else if constexpr (IsArray<T>::value) {
        // A fixed set: each item keeps limit.
        ItemCount(j, path, out.size(), out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            Read(j[i], path + "/" + std::to_string(i), out[i], limit);
    } else {
        if (!j.is_object()) Fail(path, "an object was expected, " + Found(j));
        Reader r(j, path);
        Fields(r, out);
        // Comes after the known fields, so a bad value is reported ahead of an unknown key in the
        // same object.
        r.RefuseUnknown();
    }
}

// Fails at the first item whose key (its text) an earlier item has too.
template <class T, class Key>
void Unique(const std::vector<T> &items, const std::string &path, Key key) {
    // The key's text is both what is compared and what the message shows, so it must tell items
    // apart. User ids 5, 6, 5 fail as "/users/2: id 5 again, as at /users/0".
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto [at, fresh] = seen.emplace(key(items[i]), i);
        if (!fresh)
            Fail(path + "/" + std::to_string(i),
                 at->first + " again, as at " + path + "/" + std::to_string(at->second));
    }
}

// What the fields alone do not say: ids are unique, references name what
// is there, and the lists whose frames grow with the state fit a frame.
void CheckReferences(const State &s) {
    auto n = [](unsigned v) { return std::to_string(v); };
    Unique(s.users, "/users", [&](const User &u) { return "id " + n(u.id); });
    std::set<uint16_t> users;
    for (const User &u : s.users) users.insert(u.id);
    // Takes the path of the reference, so the message points at the place that names the user, not
    // at /users.
    auto known = [&](uint16_t id, const std::string &path) {
        if (!users.contains(id)) Fail(path, "no user " + n(id) + " in /users");
    };
    for (std::size_t i = 0; i < s.registrations.size(); ++i)
        known(s.registrations[i].userId, "/registrations/" + n(i) + "/userId");
    Unique(s.registrations, "/registrations", [&](const Registration &g) {
        // The application is not part of the key: the same user at the same endpoint is refused
        // twice even when the applications differ.
        return "user " + n(g.userId) + " at endpoint " + n(g.endpoint);
    });
    // Mail accounts and feeds share this check: the lead is unique in the list, no user appears
    // twice in one item, and each user exists.
    auto usersOf = [&](const auto &all, const std::string &path) {
        Unique(all, path, [&](const auto &x) { return "lead " + n(x.lead); });
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string at = path + "/" + n(i) + "/users";
            Unique(all[i].users, at, [&](uint16_t id) { return "user " + n(id); });
            for (std::size_t k = 0; k < all[i].users.size(); ++k)
                known(all[i].users[k], at + "/" + n(k));
        }
    };
    usersOf(s.mail, "/mail");
    usersOf(s.feeds, "/feeds");
    Unique(s.diversions, "/diversions", [&](const Diversion &d) { return "lead " + n(d.lead); });
    Unique(s.tam.messages, "/tam/messages", [&](const TamMessage &m) { return "id " + n(m.id); });
    // Builds the real frame and drops it, so the check follows the frame's layout without a copy
    // of its size rules. Only length_error is turned into a fault of the data.
    auto fits = [](Bytes (*frame)(const State &), const State &st, const char *path) {
        try {
            frame(st);
        } catch (const std::length_error &) {
            Fail(path, "the list takes more than the 65535 bytes of its frame");
        }
    };
    fits(MailAccountsFrame, s, "/mail");
    fits(FeedsFrame, s, "/feeds");
}

// Arrays and objects nested deeper than kMaxDataDepth are refused before
// the parser sees them, by counting brackets outside strings.
void CheckDepth(std::string_view text) {
    // A running level, not a total: "[[],[]]" reaches 2, as the first inner array is closed before
    // the second opens. Brackets inside texts do not count.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDataDepth)
                Fail("byte " + std::to_string(i),
                     "arrays and objects nested deeper than " + std::to_string(kMaxDataDepth));
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for a depth above 0 keeps the unsigned count from wrapping on a stray
            // closing bracket, which is left for the parser to report.
            --depth;
        }
    }
}

}  // namespace

std::string StateJson(const State &s) {
    State copy = s;  // the field lists walk parts they could change
    // dump() without an indent writes no line breaks and escapes those in texts, so the result
    // fits the one-line answer of the state command.
    return ToJson(copy).dump();
}

State ParseState(std::string_view text, const std::string &name) {
    const std::string where = "data file '" + name + "': ";
    try {
        // Has to run before parse, as its purpose is to keep deep nesting away from the parser.
        CheckDepth(text);
        const json j = json::parse(text.begin(), text.end());
        if (!j.is_object()) throw DataFault("not a JSON object");
        State s;
        // The empty path is the root, so messages start at "/users" and the like.
        Read(j, "", s, None{});
        CheckReferences(s);
        return s;
    } catch (const DataFault &e) {
        throw SetupError(where + e.what());
    } catch (const json::exception &e) {
        // "[json.exception.parse_error.101] parse error at ...": the reason.
        const std::string_view what = e.what();
        const std::size_t cut = what.starts_with('[') ? what.find("] ") : std::string_view::npos;
        throw SetupError(where +
                         std::string(cut == std::string_view::npos ? what : what.substr(cut + 2)));
    }
}

State LoadState(const std::string &path) {
    std::string text;
    // kMaxDataFile is handed to the reader as its size limit. A file that cannot be read gives
    // SetupError too, so callers handle one type for both kinds of failure.
    if (const std::string e = libctel::ReadRegularFile(path, kMaxDataFile, text); !e.empty())
        throw SetupError("cannot read the data file '" + path + "': " + e);
    return ParseState(text, path);
}

}  // namespace sim
