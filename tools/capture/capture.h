// Captures of telmux frames as pcapng, for telmuxd-sim --capture, ctel
// --capture and telmuxd-sim --replay, and readable by Wireshark with the
// dissector in tools/wireshark.
//
// One section, one interface of link type USER0 (147). Every frame is one
// enhanced packet block with a microsecond timestamp, written with a single
// write as it passes, so a file cut short by a crash is whole up to its last
// frame; a write that fails part-way (a full disk) is cut back to the block
// before it. The packet data is an 8-byte header, then the frame's bytes as
// they went over the socket:
//   u8  version (1)
//   u8  direction: 0 application to daemon, 1 daemon to application
//   u16 reserved, 0
//   u32 connection number (the simulator's, from 1; ctel: 1)
// all little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace capture {

inline constexpr uint32_t kLinkType = 147;  // LINKTYPE_USER0
inline constexpr uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 8;

enum class Direction : uint8_t { kToDaemon = 0, kFromDaemon = 1 };

struct Record {
    uint64_t micros = 0;  // since the epoch
    Direction direction = Direction::kToDaemon;
    uint32_t connection = 0;
    std::vector<uint8_t> bytes;
};

// Writes a capture. A file that cannot be opened or written is reported
// once through the error function; the writer then drops every frame, and
// its owner goes on working.
class Writer {
public:
    using ErrorFn = std::function<void(const std::string &)>;

    Writer(const std::string &path, const std::string &application, ErrorFn error);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Timestamped now.
    void Frame(Direction dir, uint32_t connection, std::span<const uint8_t> bytes);
    bool ok() const { return fd_ >= 0; }

private:
    void Write(const std::vector<uint8_t> &blocks);
    void Fail(const std::string &what);

    std::string path_;
    ErrorFn error_;
    int fd_ = -1;
    uint64_t whole_ = 0;  // the file's length up to its last whole block
};

// Reads a capture written by Writer (pcapng, little-endian, link type
// USER0). Reading stops at the first block that is damaged or cut short;
// error then names it and its offset.
struct ReadResult {
    std::vector<Record> records;
    std::string error;  // empty: the whole file was good
};
// A file to read is a regular file of at most kMaxReadBytes.
inline constexpr std::size_t kMaxReadBytes = 256 * 1024 * 1024;
ReadResult Read(const std::string &path);
// The same on a file's bytes; name is the file, for the error.
ReadResult Parse(std::span<const uint8_t> bytes, const std::string &name);

}  // namespace capture
