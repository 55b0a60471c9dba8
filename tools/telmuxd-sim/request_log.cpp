/*
 * Keeps a bounded record of the frames applications send and answers questions about them. Add
 * stores the start of a frame under its connection, and Closed moves that connection's queue from
 * open_ to closed_. Text, Json, Match and CameInstead walk both through ForEach and decode the
 * kept bytes with Fields when asked. seq_ numbers requests as they arrive and from_ marks how far
 * expectations have got, so Match and CameInstead consider only higher numbers. kept_ has to equal
 * the sum of the queue lengths, or the overall limit no longer holds.
 */
#include "request_log.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "protocol/messages.h"

namespace sim {
namespace {

namespace layout = libctel::layout;
namespace msg = libctel::msg;

// One named field of a request: a number, or a text in Latin-1 (a block
// that is not printable text is shown as 0x and hex digits).
struct Value {
    std::string_view name;
    bool number = false;
    uint32_t n = 0;
    std::string text;
};

// Refuses the control ranges 0x00 to 0x1f and 0x7f to 0x9f. An empty block passes, so it becomes
// an empty text and not a bare 0x.
bool Printable(std::span<const uint8_t> b) {
    return std::all_of(b.begin(), b.end(),
                       [](uint8_t c) { return c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xa0); });
}

std::vector<Value> Fields(const Bytes &frame) {
    std::vector<Value> out;
    // The request type is the byte at index 2. A frame too short to have one, or of a type without
    // a row in the message list, yields no fields.
    const msg::Request *row = frame.size() > 2 ? msg::RequestOf(frame[2]) : nullptr;
    if (row == nullptr) return out;
    layout::Walker w(row->layout, frame, kHeaderSize);
    layout::Field f;
    while (w.Next(f)) {
        if (f.name.empty()) continue;
        Value v;
        v.name = f.name;
        if (f.kind == layout::Kind::kU8 || f.kind == layout::Kind::kU16 ||
            f.kind == layout::Kind::kU32) {
            v.number = true;
            v.n = f.value;
        } else {
            std::span<const uint8_t> b = f.bytes;
            // A text ends at its first zero byte; without the cut, the bytes after it would make
            // the whole field unprintable and show it as hex.
            if (f.kind == layout::Kind::kText)
                b = b.first(std::find(b.begin(), b.end(), 0) - b.begin());
            if (Printable(b)) {
                v.text.assign(b.begin(), b.end());
            } else {
                std::string hex = Hex(b);
                std::erase(hex, ' ');
                v.text = "0x" + hex;
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::string Name(const Bytes &frame) { return frame.size() > 2 ? MessageName(frame[2]) : "?"; }

std::string Shown(const std::string &latin1) {
    const std::string s = Latin1ToUtf8(latin1);
    // Quotes keep an empty value visible and one with spaces apart from the next field.
    return s.empty() || s.find(' ') != std::string::npos ? '"' + s + '"' : s;
}

bool Meets(const RequestLog::Seen &s, const Target &t) {
    switch (t.kind) {
        case Target::kConn: return s.conn == t.n;
        // A request logged before its connection's app was known has no app and meets no app
        // target.
        case Target::kApp: return s.app && *s.app == t.n;
        case Target::kAll: break;
    }
    return true;
}

}  // namespace

std::string Target::Text() const {
    switch (kind) {
        case kConn: return "conn:" + std::to_string(n);
        case kApp: return "app:" + std::to_string(n);
        case kAll: break;
    }
    return {};
}

std::string Expectation::Text() const {
    std::string out = name;
    for (const auto &[field, value] : fields) out += ' ' + field + '=' + Shown(value);
    if (target.kind != Target::kAll) out += ' ' + target.Text();
    return out;
}

std::string CheckExpectation(const Expectation &e) {
    if (msg::RowsNamed(msg::kRequests, e.name) == 0)
        return "unknown request '" + e.name + "' (a name of the message list)";
    for (const auto &[field, value] : e.fields) {
        bool found = false;
        // Rows can share a name, so a field is accepted as soon as one row of that name has it.
        // NextWord has to shorten rest, since the inner loop has no other step.
        for (const msg::Request &r : msg::kRequests) {
            if (r.name != e.name) continue;
            for (std::string_view rest = r.layout; !rest.empty() && !found;)
                found = layout::Classify(layout::NextWord(rest)).name == field;
        }
        if (!found) return "bad field '" + field + "=' (" + e.name + " has no field " + field + ")";
    }
    return {};
}

void RequestLog::Add(ConnId conn, std::optional<uint8_t> app, std::span<const uint8_t> frame) {
    // This makes the queue on a connection's first request. The reference stays valid through
    // DropOldest, which pops from open queues but does not erase them from the map.
    std::deque<Seen> &seen = open_[conn];
    // The connection's own limit comes first: with 4096 kept in all, a full queue's pop leaves
    // 4095 and the check below drops nothing more.
    if (seen.size() == kPerConnection) {
        seen.pop_front();
        --kept_;
    }
    if (kept_ == kMostKept) DropOldest();
    const std::size_t kept = std::min(frame.size(), kKeptBytes);
    seen.push_back({++seq_, conn, app, frame.size(),
                    Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(kept))});
    ++kept_;
}

// The requests of closed connections go first, then the oldest of an open
// one.
void RequestLog::DropOldest() {
    if (!closed_.empty()) {
        // Queues in closed_ are never empty, as Closed stores none that is and one emptied here is
        // removed at once, so there is a front to pop.
        closed_.front().second.pop_front();
        if (closed_.front().second.empty()) closed_.pop_front();
    } else {
        auto oldest = open_.end();
        // Numbers rise within a queue, so comparing the front requests finds the oldest. An open
        // queue may have been emptied by earlier drops and is passed over.
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (!it->second.empty() &&
                (oldest == open_.end() || it->second.front().seq < oldest->second.front().seq))
                oldest = it;
        if (oldest == open_.end()) return;
        oldest->second.pop_front();
    }
    --kept_;
}

void RequestLog::Closed(ConnId conn) {
    auto it = open_.find(conn);
    if (it == open_.end()) return;
    if (!it->second.empty()) closed_.emplace_back(conn, std::move(it->second));
    open_.erase(it);
    // Each call adds at most one queue, so removing one is enough to get back to the limit. Its
    // whole length leaves kept_ with it.
    if (closed_.size() > kClosedKept) {
        kept_ -= closed_.front().second.size();
        closed_.pop_front();
    }
}

// Connections in the order of their numbers, closed ones first (their
// numbers are lower); within one, requests in order.
template <class F>
void RequestLog::ForEach(const Target &t, F &&f) const {
    for (const auto &[conn, seen] : closed_)
        for (const Seen &s : seen)
            if (Meets(s, t)) f(s);
    for (const auto &[conn, seen] : open_)
        for (const Seen &s : seen)
            if (Meets(s, t)) f(s);
}

std::string RequestLog::Describe(const Seen &s) {
    std::string out = "conn:" + std::to_string(s.conn) + ' ' + Name(s.frame);
    for (const Value &v : Fields(s.frame))
        out += ' ' + std::string(v.name) + '=' + (v.number ? std::to_string(v.n) : Shown(v.text));
    return out;
}

std::string RequestLog::Text(const Target &t) const {
    std::string out;
    ForEach(t, [&](const Seen &s) { out += (out.empty() ? "" : "; ") + Describe(s); });
    return out;
}

std::string RequestLog::Json(const Target &t) const {
    nlohmann::json all = nlohmann::json::array();
    ForEach(t, [&](const Seen &s) {
        nlohmann::json fields = nlohmann::json::object();
        for (const Value &v : Fields(s.frame)) {
            // The text must be turned into UTF-8 here, because dump() throws on a string that is
            // not valid UTF-8.
            nlohmann::json value =
                v.number ? nlohmann::json(v.n) : nlohmann::json(Latin1ToUtf8(v.text));
            // Values 1, 2 and 3 under one name go from 1 to [1,2] to [1,2,3].
            const std::string key(v.name);
            // A name met again (a group's fields) makes a list.
            if (!fields.contains(key))
                fields[key] = std::move(value);
            else if (fields[key].is_array())
                fields[key].push_back(std::move(value));
            else
                fields[key] = nlohmann::json::array({fields[key], std::move(value)});
        }
        all.push_back({{"conn", s.conn},
                       {"app", s.app ? nlohmann::json(*s.app) : nlohmann::json()},
                       {"type", s.frame[2]},
                       {"name", Name(s.frame)},
                       {"length", s.length},
                       {"fields", std::move(fields)}});
    });
    return all.dump();
}

std::optional<RequestLog::Seen> RequestLog::Match(const Expectation &e) {
    std::optional<Seen> found;
    ForEach(e.target, [&](const Seen &s) {
        if (found || s.seq <= from_ || Name(s.frame) != e.name) return;
        const std::vector<Value> values = Fields(s.frame);
        for (const auto &want : e.fields) {
            // Numbers are compared as decimal text, so 5 is met by "5" but not by "05". Texts are
            // compared in Latin-1 without the quotes Describe adds, and where a name repeats, one
            // equal value is enough.
            const bool has = std::any_of(values.begin(), values.end(), [&](const Value &v) {
                return v.name == want.first &&
                       (v.number ? std::to_string(v.n) : v.text) == want.second;
            });
            if (!has) return;
        }
        found = s;
    });
    // Moving the start keeps one request from meeting two expectations; without a match it stays
    // where it was.
    if (found) from_ = found->seq;
    return found;
}

std::string RequestLog::CameInstead(const Target &t) {
    constexpr std::size_t kShown = 5;
    std::string out;
    std::size_t n = 0;
    ForEach(t, [&](const Seen &s) {
        // n goes on counting past the five described, for the remainder: 7 requests give five and
        // "and 2 more".
        if (s.seq > from_ && n++ < kShown) out += (out.empty() ? "" : "; ") + Describe(s);
    });
    // This has to follow the walk, which still compares with the old start.
    from_ = seq_;
    if (n == 0) return "nothing came";
    if (n > kShown) out += "; and " + std::to_string(n - kShown) + " more";
    return "came instead: " + out;
}

}  // namespace sim
