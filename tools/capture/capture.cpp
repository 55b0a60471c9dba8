/*
 * Writes telmux frames to a pcapng file and reads them back. The Writer constructor puts a section
 * and an interface block in the file; Frame then wraps each frame in a packet block, which Block
 * assembles and Write appends. A failure closes the descriptor, and from then on fd_ at -1 makes
 * Frame and Write do nothing. Read loads a file for Parse, which checks a block's lengths before
 * looking inside it.
 */
#include "capture.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/regular_file.h"

namespace capture {
namespace {

constexpr uint32_t kSectionHeader = 0x0a0d0d0a, kInterface = 1, kEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1a2b3c4d;
constexpr uint16_t kOptEnd = 0, kOptComment = 1, kOptShbUserApp = 4, kOptIfName = 2,
                   kOptIfTsResol = 9, kOptEpbFlags = 2;
constexpr uint32_t kEpbInbound = 1, kEpbOutbound = 2;

// Builds one block in memory, low byte first whatever the host's byte order. The constructor
// leaves four zero bytes after the type, which Finish fills in once the size is known. Finish has
// to be the last call, since it moves the buffer out.
class Block {
public:
    explicit Block(uint32_t type) { U32(type).U32(0); }
    Block &U8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Block &U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    Block &U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
    }
    Block &Bytes(std::span<const uint8_t> b) {
        b_.insert(b_.end(), b.begin(), b.end());
        while (b_.size() % 4 != 0) b_.push_back(0);
        return *this;
    }
    // The length field holds the size without padding: "telmux" is stored as length 6, its 6 bytes
    // and 2 zeros, which makes 12 bytes with the code and length.
    Block &Option(uint16_t code, std::span<const uint8_t> value) {
        return U16(code).U16(static_cast<uint16_t>(value.size())).Bytes(value);
    }
    Block &Option(uint16_t code, const std::string &text) {
        return Option(code, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    }
    // Both length fields, then the block's bytes.
    std::vector<uint8_t> Finish() {
        // The 4 added are the trailing length field itself. A block without a body has 8 bytes
        // here, so total is 12, the smallest that Parse accepts.
        const auto total = static_cast<uint32_t>(b_.size() + 4);
        U32(total);
        for (int i = 0; i < 4; ++i) b_[4 + i] = static_cast<uint8_t>(total >> (8 * i));
        return std::move(b_);
    }

private:
    std::vector<uint8_t> b_;
};

uint32_t Load32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t NowMicros() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

}  // namespace

Writer::Writer(const std::string &path, const std::string &application, ErrorFn error)
    : path_(path), error_(std::move(error)) {
    // O_TRUNC empties an existing file, so whole_ is right to start at 0.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        Fail("cannot open");
        return;
    }
    const uint8_t resolution[] = {6};  // microseconds
    // Both header blocks in one write: a file has both or neither.
    std::vector<uint8_t> header =
        Block(kSectionHeader)
            .U32(kByteOrderMagic)
            .U16(1)
            .U16(0)
            .U32(0xffffffff)
            .U32(0xffffffff)  // section length unknown
            .Option(kOptShbUserApp, application)
            .Option(kOptComment, std::string("telmux frames; packet data: version, direction, "
                                             "reserved, connection (8 bytes), then the frame"))
            .U32(kOptEnd)
            .Finish();
    const std::vector<uint8_t> iface = Block(kInterface)
                                           .U16(static_cast<uint16_t>(kLinkType))
                                           .U16(0)
                                           .U32(0)  // no snapshot length
                                           .Option(kOptIfName, std::string("telmux"))
                                           .Option(kOptIfTsResol, resolution)
                                           .U32(kOptEnd)
                                           .Finish();
    header.insert(header.end(), iface.begin(), iface.end());
    Write(header);
}

Writer::~Writer() {
    if (fd_ >= 0) ::close(fd_);
}

void Writer::Fail(const std::string &what) {
    // Taken first, because close may change errno.
    const std::string reason = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    // Set before the callback runs, so ok() is already false there, and the destructor does not
    // close the descriptor again.
    fd_ = -1;
    if (error_)
        error_("capture " + path_ + ": " + what + ": " + reason + "; no more frames are captured");
}

// A write that fails part-way (a full disk, a file-size limit) is cut
// back to the last whole block, so that the file stays readable to its end.
void Writer::Write(const std::vector<uint8_t> &blocks) {
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < blocks.size()) {
        const ssize_t n = ::write(fd_, blocks.data() + done, blocks.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            // A return of 0 sets no errno, so one is supplied for the message.
            if (n == 0) errno = ENOSPC;
            const int err = errno;
            // ftruncate may overwrite errno, hence the copy in err. With whole_ at 200 and 40
            // bytes of a 64-byte block written, the file is cut from 240 back to 200; with nothing
            // written there is nothing to cut.
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(whole_)) != 0) {
                Fail("cannot cut a partial block back after a failed write");
                return;
            }
            errno = err;
            Fail("cannot write");
            return;
        }
    }
    // Grows only after a full write, so it stays on a block boundary.
    whole_ += blocks.size();
}

void Writer::Frame(Direction dir, uint32_t connection, std::span<const uint8_t> bytes) {
    if (fd_ < 0) return;
    const uint64_t t = NowMicros();
    // Counts the 8-byte header and the frame but no padding: a 5-byte frame gives 13, while its
    // finished block takes 60 bytes.
    const auto length = static_cast<uint32_t>(kHeaderSize + bytes.size());
    // A 32-bit value with the direction in its lowest byte, as the application sees it: towards
    // the daemon is outbound.
    const uint8_t flags[4] = {
        static_cast<uint8_t>(dir == Direction::kToDaemon ? kEpbOutbound : kEpbInbound), 0, 0, 0};
    Write(Block(kEnhancedPacket)
              .U32(0)  // interface
              .U32(static_cast<uint32_t>(t >> 32))
              .U32(static_cast<uint32_t>(t))
              .U32(length)
              .U32(length)
              .U8(kVersion)
              .U8(static_cast<uint8_t>(dir))
              .U16(0)
              .U32(connection)
              .Bytes(bytes)
              .Option(kOptEpbFlags, flags)
              .U32(kOptEnd)
              .Finish());
}

ReadResult Read(const std::string &path) {
    std::string bytes;
    if (const std::string e = libctel::ReadRegularFile(path, kMaxReadBytes, bytes); !e.empty()) {
        ReadResult r;
        r.error = "cannot read " + path + ": " + e;
        return r;
    }
    return Parse(std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), path);
}

ReadResult Parse(std::span<const uint8_t> f, const std::string &name) {
    ReadResult r;
    std::size_t at = 0;
    // Returns a copy of r, so the records read before the damage come back along with the error.
    // The offset is the start of the current block, as at moves on only after a block is done.
    auto bad = [&](const std::string &why) {
        r.error = name + ": " + why + " at offset " + std::to_string(at);
        return r;
    };
    bool section = false, iface = false;
    while (at < f.size()) {
        if (f.size() - at < 12) return bad("block cut short");
        const uint32_t type = Load32(&f[at]), total = Load32(&f[at + 4]);
        // Has to pass before the trailing length is read, or that read could fall outside f.
        if (total < 12 || total % 4 != 0 || total > f.size() - at)
            return bad("block cut short or bad length");
        if (Load32(&f[at + total - 4]) != total) return bad("block lengths differ");
        const uint8_t *body = &f[at + 8];
        const std::size_t bodySize = total - 12;
        if (type == kSectionHeader) {
            if (bodySize < 16 || Load32(body) != kByteOrderMagic)
                return bad("not a little-endian pcapng section");
            section = true;
        } else if (!section) {
            return bad("not a pcapng file");
        } else if (type == kInterface) {
            if (bodySize < 8 || (body[0] | body[1] << 8) != kLinkType)
                return bad("interface is not of link type 147");
            iface = true;
        } else if (type == kEnhancedPacket) {
            if (!iface || bodySize < 20)
                return bad("packet block before its interface or too short");
            const uint32_t captured = Load32(body + 12);
            // The subtraction cannot wrap, because a body under 20 bytes was turned away above.
            // The lower bound makes the 8 header bytes readable.
            if (captured < kHeaderSize || captured > bodySize - 20)
                return bad("packet length past its block");
            const uint8_t *data = body + 20;
            if (data[0] != kVersion || data[1] > 1) return bad("unknown packet header");
            Record rec;
            rec.micros = static_cast<uint64_t>(Load32(body + 4)) << 32 | Load32(body + 8);
            rec.direction = static_cast<Direction>(data[1]);
            rec.connection = Load32(data + 4);
            rec.bytes.assign(data + kHeaderSize, data + captured);
            r.records.push_back(std::move(rec));
        }
        // Other blocks (statistics, comments) are skipped.
        at += total;
    }
    // True only for empty input, since a first block of another type has already returned.
    if (!section) return bad("not a pcapng file");
    return r;
}

}  // namespace capture
