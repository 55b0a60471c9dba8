// What the applications sent: each connection's requests in order, decoded
// by the message list's layouts for `requests` and matched by `expect`.
// Kept bounded: the last kPerConnection requests of each connection, their
// first kKeptBytes bytes, of closed connections the last kClosedKept, and
// kMostKept in all (the oldest go first), so that the answer to `requests`
// stays a few megabytes at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "server.h"

namespace sim {

// Which connections a command looks at: all, conn:N or app:ID.
struct Target {
    enum Kind : uint8_t { kAll, kConn, kApp } kind = kAll;
    unsigned n = 0;
    std::string Text() const;  // "", "conn:3", "app:1"
};

// A request name and the fields it must have, as `expect` takes them.
struct Expectation {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;  // FIELD=VALUE, Latin-1
    Target target;
    std::string Text() const;  // "Dial number=5550123 conn:2"
};

class RequestLog {
public:
    static constexpr std::size_t kPerConnection = 200;
    static constexpr std::size_t kKeptBytes = 256;
    static constexpr std::size_t kClosedKept = 16;
    static constexpr std::size_t kMostKept = 4096;

    struct Seen {
        uint64_t seq = 0;  // from 1, over all connections
        ConnId conn = 0;
        std::optional<uint8_t> app;  // the connection's, once it is known
        std::size_t length = 0;      // of the whole frame
        Bytes frame;                 // its first kKeptBytes bytes
    };

    void Add(ConnId conn, std::optional<uint8_t> app, std::span<const uint8_t> frame);
    void Closed(ConnId conn);

    // "conn:1 Register userId=1 endpoint=5 app=1; conn:1 UserList", or as
    // a JSON array of {"conn", "app", "type", "name", "length", "fields"}.
    std::string Text(const Target &t) const;
    std::string Json(const Target &t) const;

    // The first request after the counting start that meets e; the start
    // then moves to it. Empty when none has come.
    std::optional<Seen> Match(const Expectation &e);
    // Those that came after the counting start instead, for the error
    // answer ("conn:2 Register userId=1; conn:2 UserList"), and the start
    // moved past them all.
    std::string CameInstead(const Target &t);
    // Expectations count from the requests after now.
    void Restart() { from_ = seq_; }

    static std::string Describe(const Seen &s);

private:
    template <class F>
    void ForEach(const Target &t, F &&f) const;
    void DropOldest();

    uint64_t seq_ = 0, from_ = 0;
    std::size_t kept_ = 0;
    std::map<ConnId, std::deque<Seen>> open_;
    std::deque<std::pair<ConnId, std::deque<Seen>>> closed_;
};

// Whether FIELD names a field of a request called name; the reason if not.
std::string CheckExpectation(const Expectation &e);

}  // namespace sim
