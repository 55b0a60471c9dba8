#include "data.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "frames.h"
#include "server.h"

namespace sim {

using nlohmann::json;

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NoRingTime, flag, from, to, days)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(User, id, name, app, profile0, profile1, noRing)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Registration, userId, endpoint, app)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Msn, lead, number, text)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PhonePreferences, msns, byte0, text, value22,
                                                byte24, byte25, value26, byte28)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CallTime, day, month, year, hour, minute, span,
                                                extra1)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ListEntry, number, name, msn, time, flags, value)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(MailAccount, lead, name, server, login, address,
                                                port, users, interval, enabled, unread)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Feed, lead, title, url, refresh, enabled, users)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Alarm, setting1, setting2, setting3, setting4, text,
                                                name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Diversion, lead, word, second, text1, text2, third,
                                                text3)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(TamMessage, id, caller, time, fresh)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Tam, enabled, activePrompt, prompts, messages,
                                                nextMessageId)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(State, users, registrations, prefs, lists, mail,
                                                feeds, alarms, diversions, monitor, tam)

namespace {

// Every text of the tree from Latin-1 to UTF-8 (toUtf8) or back; false
// when a text is not UTF-8 or holds a character beyond Latin-1.
bool Recode(json &j, bool toUtf8) {
    if (j.is_string()) {
        std::string out;
        if (toUtf8)
            out = Latin1ToUtf8(j.get<std::string>());
        else if (!Utf8ToLatin1(j.get<std::string>(), out))
            return false;
        j = out;
        return true;
    }
    if (j.is_structured())  // a number iterates over itself
        for (auto &v : j)
            if (!Recode(v, toUtf8)) return false;
    return true;
}

}  // namespace

std::string StateJson(const State &s) {
    json j = s;
    Recode(j, true);
    return j.dump();
}

State LoadState(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw SetupError("cannot read the data file '" + path + "'");
    try {
        json j = json::parse(in);
        if (!j.is_object()) throw SetupError("data file '" + path + "': not a JSON object");
        if (!Recode(j, false))
            throw SetupError("data file '" + path + "': a text has characters beyond Latin-1");
        State s = j.get<State>();
        const json known = State{};
        for (const auto &key : j.items())
            if (!known.contains(key.key()))
                throw SetupError("data file '" + path + "': unknown field '" + key.key() + "'");
        return s;
    } catch (const json::exception &e) {
        throw SetupError("data file '" + path + "': " + e.what());
    }
}

}  // namespace sim
