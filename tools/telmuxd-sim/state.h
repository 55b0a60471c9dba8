// The simulated daemon's state: users, call lists and settings, shared by
// every connection. DemoState() gives the data set the simulator starts
// from (described in README.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The longest text a length byte announces; the fixed-width texts have
// their widths below. In Latin-1 bytes, as they go on the wire.
inline constexpr std::size_t kMaxText = 255;

struct NoRingTime {
    uint8_t flag = 0;     // written by the no-ring write's byte
    uint16_t from = 0;    // first 16-bit value of the write
    uint16_t to = 0;      // second 16-bit value of the write
    uint8_t days = 0x7f;  // not writable
};

struct User {
    uint16_t id = 0;
    std::string name;
    uint8_t app = 0;
    uint8_t profile0 = 0, profile1 = 0;
    NoRingTime noRing;
};

struct Registration {
    uint16_t userId = 0;
    uint8_t endpoint = 0;
    uint8_t app = 0;
};

struct Msn {
    static constexpr std::size_t kNumberWidth = 20, kTextWidth = 17;
    uint8_t lead = 0;
    std::string number;
    std::string text;
};

struct PhonePreferences {
    static constexpr std::size_t kMaxMsns = 255;  // a count byte
    static constexpr std::size_t kTextWidth = 20;
    std::vector<Msn> msns;
    uint8_t byte0 = 0;
    std::string text;
    uint16_t value22 = 0;
    uint8_t byte24 = 0, byte25 = 0;
    uint16_t value26 = 0;
    uint8_t byte28 = 0;
};

struct CallTime {
    uint8_t day = 0, month = 0;
    uint16_t year = 0;
    uint8_t hour = 0, minute = 0;
    uint16_t span = 0;   // duration in seconds
    uint8_t extra1 = 0;  // number of calls
};

struct ListEntry {
    std::string number, name, msn;
    CallTime time;
    uint8_t flags = 0;   // 0: not seen yet
    uint32_t value = 0;  // sent with list 2 only
};

struct MailAccount {
    uint8_t lead = 0;  // account number
    std::string name, server, login, address;
    uint16_t port = 0;
    std::vector<uint16_t> users;  // the values: ids of the users who use it
    uint32_t interval = 0;
    uint8_t enabled = 0, unread = 0;
};

struct Feed {
    uint8_t lead = 0;
    std::string title, url;
    uint32_t refresh = 0;
    uint8_t enabled = 0;
    std::vector<uint16_t> users;
};

struct Alarm {
    static constexpr std::size_t kTextWidth = 20, kNameWidth = 50;
    uint8_t setting1 = 0, setting2 = 0, setting3 = 0, setting4 = 0;
    std::string text;
    std::string name;
};

struct Diversion {
    static constexpr std::size_t kTextWidth = 20;  // each of the three
    uint8_t lead = 0;
    uint16_t word = 0;
    uint8_t second = 0;
    std::string text1, text2;
    uint8_t third = 0;
    std::string text3;
};

struct TamMessage {
    uint16_t id = 0;
    std::string caller;
    CallTime time;  // span: length in seconds
    bool fresh = true;
};

struct Tam {
    // What the machine holds; its status frame counts in bytes.
    static constexpr std::size_t kMaxMessages = 99;
    bool enabled = true;
    uint8_t activePrompt = 0;       // 0 'A', 1 'R', 2 'E'
    std::array<bool, 3> prompts{};  // recorded announcements
    std::vector<TamMessage> messages;
    uint16_t nextMessageId = 1;

    // The id for a new message: the next one not in use (1 to 65535).
    uint16_t TakeMessageId();
};

struct State {
    static constexpr std::size_t kMaxUsers = 32;
    static constexpr std::size_t kMaxListEntries = 50;
    static constexpr std::size_t kMaxDiversions = 16;

    std::vector<User> users;
    std::vector<Registration> registrations;
    PhonePreferences prefs;
    std::array<std::vector<ListEntry>, 3> lists;
    std::vector<MailAccount> mail;
    std::vector<Feed> feeds;
    std::array<Alarm, 3> alarms;
    std::vector<Diversion> diversions;
    uint32_t monitor = 0;
    Tam tam;

    User *FindUser(uint16_t id);
    uint16_t NextUserId() const;
    // Adds a user under the next free id; null when there is no room.
    User *AddUser(std::string name, uint8_t app);
    // Removes a user with its registrations and its places in the mail
    // accounts and feeds; the application byte it had, if it existed.
    std::optional<uint8_t> RemoveUser(uint16_t id);
    // "users=3 registrations=2 ..." for the control socket.
    std::string Summary() const;
};

State DemoState();
// The local date and time, for new list entries and messages.
CallTime CallTimeNow();

}  // namespace sim
