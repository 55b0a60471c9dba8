// What ctel prints: one record per event, as readable text or as one JSON
// object per line. Both are rendered from the same ordered JSON object, so
// the text shows exactly the fields the JSON carries, in the same order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

// One event: its name (the handler's name without "On", or a phone-book
// operation's) and its fields in snake_case.
struct Event {
    std::string name;
    Json fields = Json::object();

    // A field, or null when the event has none of that name.
    const Json &operator[](const char *key) const;
};

class Printer {
public:
    Printer(bool json, std::FILE *out) : json_(json), out_(out) {}

    // JSON: {"event":"<name>", fields...} on one line. Text: "<name>:" and
    // the scalar fields as key=value, then one indented line per nested
    // object or array element.
    // A write error is kept (Print runs inside the library's handlers and
    // must not throw) and reported by Check.
    void Print(const Event &e) const;
    bool json() const { return json_; }
    // CliError(kExitFailure) once a write to the output has failed; flushes
    // first when finish is set.
    void Check(bool finish = false) const;

    // The text form of one event (no trailing newline).
    static std::string Text(const Event &e);
    // The JSON Lines form of one event (no trailing newline).
    static std::string JsonLine(const Event &e);

private:
    bool json_;
    std::FILE *out_;
    mutable int writeErrno_ = 0;
};

// Latin-1 bytes (the wire's and the store's texts) to UTF-8 for output;
// null gives a JSON null.
Json Latin1(const char *text);
std::string Latin1ToUtf8(std::string_view bytes);
// UTF-8 whose characters all fit in Latin-1, converted; otherwise why not
// ("'€' (U+20AC) is not a Latin-1 character", "invalid UTF-8 at byte 3").
struct Latin1Text {
    std::string text;
    std::string fault;  // empty when converted
    std::size_t chars = 0;
};
Latin1Text FromUtf8(std::string_view utf8);

// A text argument for a wire field of at most limit bytes (characters, in
// Latin-1): converted from UTF-8, or taken byte for byte when bytes is set.
// Refused as bad usage (CliError), naming what, when it is not Latin-1 or
// is too long; nothing is sent then.
std::string WireText(std::string_view what, std::string_view text, std::size_t limit, bool bytes);
// "0a 1b 2c".
std::string Hex(std::span<const uint8_t> bytes);

}  // namespace cli
