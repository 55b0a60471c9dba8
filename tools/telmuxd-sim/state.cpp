/*
 * Looks up, adds and removes users, hands out message ids, sums up the state as one line of text
 * and builds the demo data. Users are tied to registrations, mail accounts and feeds by id alone,
 * so RemoveUser has to clear each of these places. FindUser and AddUser return pointers into the
 * users vector, which hold only until a user is added or removed.
 */
#include "state.h"

#include <algorithm>
#include <ctime>

namespace sim {

User *State::FindUser(uint16_t id) {
    auto it = std::find_if(users.begin(), users.end(), [id](const User &u) { return u.id == id; });
    return it == users.end() ? nullptr : &*it;
}

uint16_t State::NextUserId() const {
    // One above the highest id in use, not the first gap: ids 1 and 3 give 4, and no users give 1.
    uint16_t id = 1;
    for (const User &u : users) id = std::max<uint16_t>(id, static_cast<uint16_t>(u.id + 1));
    return id;
}

User *State::AddUser(std::string name, uint8_t app) {
    if (users.size() >= kMaxUsers) return nullptr;
    User u;
    u.id = NextUserId();
    u.name = std::move(name);
    u.app = app;
    users.push_back(std::move(u));
    return &users.back();
}

std::optional<uint8_t> State::RemoveUser(uint16_t id) {
    const User *u = FindUser(id);
    if (u == nullptr) return std::nullopt;
    // Copied now because the erase_if below shifts or destroys what u points to.
    const uint8_t app = u->app;
    std::erase_if(users, [&](const User &x) { return x.id == id; });
    // Once the highest id is removed, NextUserId gives it out again, so a reference left behind
    // would pass to the new user.
    std::erase_if(registrations, [&](const Registration &g) { return g.userId == id; });
    for (MailAccount &m : mail) std::erase(m.users, id);
    for (Feed &f : feeds) std::erase(f.users, id);
    return app;
}

uint16_t Tam::TakeMessageId() {
    auto used = [this](uint16_t id) {
        return std::any_of(messages.begin(), messages.end(),
                           [id](const TamMessage &m) { return m.id == id; });
    };
    // Skips 0 and goes from 65535 back to 1. With ids 1 to 3 held and nextMessageId at 4 this
    // returns 4 and leaves 5; the loop ends at the first id not in use.
    uint16_t id = nextMessageId == 0 ? 1 : nextMessageId;
    while (used(id)) id = id == 0xffff ? 1 : static_cast<uint16_t>(id + 1);
    nextMessageId = id == 0xffff ? 1 : static_cast<uint16_t>(id + 1);
    return id;
}

std::string State::Summary() const {
    auto n = [](std::size_t v) { return std::to_string(v); };
    std::size_t fresh = 0;
    for (const TamMessage &m : tam.messages) fresh += m.fresh ? 1 : 0;
    // The demo state gives users=3 registrations=2 list0=2 list1=3 list2=2 at the start and tam=on
    // messages=3 new=2 at the end.
    return "users=" + n(users.size()) + " registrations=" + n(registrations.size()) +
           " list0=" + n(lists[0].size()) + " list1=" + n(lists[1].size()) +
           " list2=" + n(lists[2].size()) + " mail=" + n(mail.size()) +
           " feeds=" + n(feeds.size()) + " diversions=" + n(diversions.size()) +
           " monitor=" + std::to_string(monitor) + " tam=" + (tam.enabled ? "on" : "off") +
           " messages=" + n(tam.messages.size()) + " new=" + n(fresh);
}

CallTime CallTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_mon counts from 0 and tm_year from 1900: March 2024 comes as 2 and 124 and is stored as 3
    // and 2024. The last two fields, span and extra1, start at 0.
    return {static_cast<uint8_t>(tm.tm_mday),
            static_cast<uint8_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_year + 1900),
            static_cast<uint8_t>(tm.tm_hour),
            static_cast<uint8_t>(tm.tm_min),
            0,
            0};
}

State DemoState() {
    State s;
    // The braces fill fields by position, so a new field in the middle of a struct would shift the
    // values here.
    s.users = {
        {1, "Anna", 1, 1, 0, {1, 2200, 700, 0x7f}},
        {2, "Ben", 1, 1, 1, {0, 0, 0, 0x7f}},
        {3, "Kitchen", 2, 2, 0, {1, 1300, 1500, 0x1f}},
    };
    s.registrations = {{1, 1, 1}, {3, 3, 2}};
    s.prefs = {
        {{1, "5550100", "Home"}, {2, "5550101", "Office"}}, 1, "Demo line", 300, 2, 0, 1000, 1};

    s.lists[0] = {
        {"5550123", "Doctor Berg", "5550100", {14, 3, 2024, 9, 30, 125, 1}, 1, 0},
        {"5550188", "", "5550101", {13, 3, 2024, 18, 5, 42, 1}, 1, 0},
    };
    s.lists[1] = {
        {"5550142", "Carla", "5550100", {14, 3, 2024, 11, 15, 0, 2}, 0, 0},
        {"5550177", "", "5550100", {13, 3, 2024, 20, 40, 0, 1}, 0, 0},
        {"5550123", "Doctor Berg", "5550101", {12, 3, 2024, 8, 55, 0, 1}, 1, 0},
    };
    s.lists[2] = {
        {"5550142", "Carla", "5550100", {14, 3, 2024, 12, 0, 310, 1}, 0, 1},
        {"5550199", "Garage", "5550101", {11, 3, 2024, 16, 20, 75, 1}, 1, 2},
    };

    s.mail = {
        {0, "Private", "mail.example.org", "anna", "anna@example.org", 995, {1}, 300, 1, 2},
        {1, "Work", "imap.example.com", "ben", "ben@example.com", 993, {2}, 600, 1, 0},
    };
    s.feeds = {
        {0, "News", "http://news.example.org/rss", 1800, 1, {1, 2}},
        {1, "Weather", "http://weather.example.org/rss", 3600, 0, {}},
    };
    s.alarms = {{
        {1, 6, 30, 0x1f, "Wake up", "Anna"},
        {0, 8, 0, 0x60, "Weekend", "Ben"},
        {0, 0, 0, 0, "", ""},
    }};
    s.diversions = {
        {1, 20, 1, "5550100", "5550199", 0, ""},
        {2, 0, 0, "5550101", "5550142", 1, "busy"},
    };
    s.monitor = 1;

    s.tam.enabled = true;
    s.tam.activePrompt = 0;
    s.tam.prompts = {true, true, false};
    // Each message is dated one minute after the missed call from the same number in list 1.
    s.tam.messages = {
        {1, "5550142", {14, 3, 2024, 11, 16, 12, 0}, true},
        {2, "5550177", {13, 3, 2024, 20, 41, 7, 0}, true},
        {3, "5550123", {12, 3, 2024, 8, 56, 25, 0}, false},
    };
    s.tam.nextMessageId = 4;
    return s;
}

}  // namespace sim
