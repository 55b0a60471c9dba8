// Faults on the daemon's socket, through the whole library: ctel_Connect,
// the caller's socket list loop and a recording handler table against a
// scripted peer. Ownership and use after release are checked by the
// sanitizer build.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/send.h"
#include "support/asan.h"
#include "support/decode_case.h"
#include "support/hex.h"
#include "support/memory_client.h"
#include "support/slot_frames.h"
#include "support/socket_session.h"

#if defined(CTEL_TEST_ASAN)
// From the sanitizer runtime's allocator interface.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace libctel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Heap bytes in use by the whole process.
std::size_t HeapInUse() {
#if defined(CTEL_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The line one frame gives when decoded from memory: what the socket path
// must give too.
std::string MemoryLine(const std::string &frameHex, int keep) {
    MemoryClient m(keep);
    m.Feed(Hex(frameHex));
    return m.rec.Take();
}

Bytes Concat(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A type-131 frame of the given total length, padded with 0x5a.
Bytes Event131(uint32_t length) {
    Bytes f(length, 0x5a);
    f[0] = static_cast<uint8_t>(length);
    f[1] = static_cast<uint8_t>(length >> 8);
    f[2] = 131;
    f[3] = 0x80;
    return f;
}

// ---- The peer goes in the middle of a frame ------------------------------

TEST(SocketFaults, PeerClosesMidFrame) {
    const Bytes frame = Hex(FrameHex(8, "05 00 01 00 03 61 62 63"));
    // Cut inside the length field, right after it, inside the header,
    // inside the payload, one byte short.
    for (std::size_t cut : {1u, 2u, 3u, 7u, 11u}) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        SocketSession s;
        ASSERT_TRUE(s.Ok());
        ASSERT_TRUE(s.peer.WriteBytes(
            Concat({Hex(FrameHex(131, "")), Bytes(frame.begin(), frame.begin() + cut)})));
        s.peer.CloseConnection();
        ASSERT_TRUE(s.RunUntil([&] { return s.Closes() > 0; }));
        s.Turn(10);
        EXPECT_EQ(s.rec.Take(), "OnEvent131\nOnClosed 1 0");
        EXPECT_EQ(s.Turn(10), 0);  // the list is empty: the client is gone
        EXPECT_EQ(s.rec.Take(), "");
    }
}

// ---- Announced lengths that cannot hold a frame, and the largest ---------

TEST(SocketFaults, AnnouncedLengthsBelowAHeaderAreFormatErrors) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    // Lengths 0 and 1 deliver the length field alone; 2 and 3 cut the header.
    for (const char *bad : {"00 00", "01 00", "02 00", "03 00 15"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(s.peer.WriteBytes(Concat({Hex(bad), Hex(FrameHex(131, ""))})));
        ASSERT_TRUE(s.RunUntil([&] { return s.rec.lines.size() >= 2; }));
        EXPECT_EQ(s.rec.Take(), "OnError CTEL_ERR_FORMAT\nOnEvent131");
    }
    EXPECT_EQ(s.Closes(), 0);
}

TEST(SocketFaults, LargestAnnouncedLengthThatNeverCompletes) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    Bytes part = Event131(0xffff);
    part.resize(40000);
    ASSERT_TRUE(s.peer.WriteBytes(part));
    s.Turn();
    s.Turn(10);
    EXPECT_EQ(s.rec.Take(), "");
    EXPECT_EQ(s.client->rxCapacity, 0xffffu);
    EXPECT_GE(s.client->rxBuffer.capacity, 0xffffu);
    s.peer.CloseConnection();
    ASSERT_TRUE(s.RunUntil([&] { return s.Closes() > 0; }));
    EXPECT_EQ(s.rec.Take(), "OnClosed 1 0");
}

TEST(SocketFaults, FramesOf65535Bytes) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    // A name request answer padded to the largest frame: the bytes behind
    // the name are not looked at.
    Bytes name = Hex("ff ff 0c 80 09 00 03 00 05 68 65 6c 6c 6f");
    name.resize(0xffff, 0xee);
    // A user list that fills the largest frame exactly: 16381 entries of 4
    // bytes and one of 5 (id 0 is taken whatever its application).
    Bytes users = Hex("ff ff 09 80");
    const uint16_t n = 16382;
    users.push_back(static_cast<uint8_t>(n));
    users.push_back(static_cast<uint8_t>(n >> 8));
    for (uint16_t i = 0; i + 1 < n; ++i) users.insert(users.end(), {0, 0, 0, 0x77});
    users.insert(users.end(), {0, 0, 1, 'z', 0x77});
    ASSERT_EQ(users.size(), 0xffffu);

    ASSERT_TRUE(s.peer.WriteBytes(name));
    ASSERT_TRUE(s.RunUntil([&] { return !s.rec.lines.empty(); }));
    EXPECT_EQ(s.rec.Take(), "OnUserGetName 9 3 \"hello\"");
    ASSERT_TRUE(s.peer.WriteBytes(users));
    ASSERT_TRUE(s.peer.WriteBytes(Hex(FrameHex(21, "07"))));
    ASSERT_TRUE(s.RunUntil([&] { return s.rec.lines.size() >= 2; }));
    ASSERT_EQ(s.rec.lines.size(), 2u);
    const std::string &list = s.rec.lines[0];
    EXPECT_EQ(list.rfind("OnUserList 16382 {0 null} {0 null}", 0), 0u) << list.substr(0, 80);
    EXPECT_TRUE(list.ends_with("{0 null} {0 \"z\"} slots=16382")) << list.substr(list.size() - 40);
    EXPECT_EQ(s.rec.lines[1], "OnCallProgress 7");
    EXPECT_EQ(s.client->rxCapacity, 5u);
    EXPECT_EQ(s.Closes(), 0);
}

// ---- Read sizes ------------------------------------------------------------

// A whole connection, one byte per read: frames, errors, a frame that
// needs the buffer grown, and the end.
TEST(SocketFaults, OneBytePerReadForAWholeConnection) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    const Bytes stream = Concat({
        Hex(FrameHex(8, "05 00 01 00 03 61 62 63")),
        Hex("03 00 15"),
        Hex("00 00"),
        Hex(FrameHex(21, "")),
        Event131(600),
        Hex(FrameHex(12, "09 00 03 00 09 48 61 75 70 74 6d 65 6e fc")),
        Hex(FrameHex(21, "07")),
    });
    for (std::size_t i = 0; i < stream.size(); ++i) {
        ASSERT_TRUE(s.peer.WriteBytes({stream[i]}));
        // The byte is on the socket before the turn: one read takes it.
        EXPECT_EQ(s.Turn(1000), 1) << "byte " << i;
    }
    s.peer.CloseConnection();
    ASSERT_TRUE(s.RunUntil([&] { return s.Closes() > 0; }));
    EXPECT_EQ(s.rec.Take(), "OnUserCreate 5 1 \"abc\"\n"
                            "OnError CTEL_ERR_FORMAT\n"
                            "OnError CTEL_ERR_FORMAT\n"
                            "OnError CTEL_ERR_SHORT\n"
                            "OnEvent131\n"
                            "OnUserGetName 9 3 \"Hauptmen\\xfc\"\n"
                            "OnCallProgress 7\n"
                            "OnClosed 1 0");
}

// Every slot's frame, many times over, in one write: one turn of the loop
// decodes them all, in order, as decoding them from memory does.
TEST(SocketFaults, ManyFramesInOneRead) {
    for (int keep : {0, 1}) {
        SCOPED_TRACE("keep " + std::to_string(keep));
        SocketSession s(keep);
        ASSERT_TRUE(s.Ok());
        Bytes burst;
        std::vector<std::string> expected;
        while (burst.size() < 50000) {
            for (const SlotFrame &f : SlotFrames()) {
                const Bytes b = Hex(f.frame);
                burst.insert(burst.end(), b.begin(), b.end());
                expected.push_back(MemoryLine(f.frame, keep));
            }
        }
        ASSERT_TRUE(s.peer.WriteBytes(burst));
        EXPECT_EQ(s.Turn(1000), 1);
        ASSERT_EQ(s.rec.lines.size(), expected.size());
        EXPECT_EQ(s.rec.lines, expected);
    }
}

// ---- A daemon that stops reading -------------------------------------------

int32_t SendNumbered(ctel_Client *client, uint32_t seq, std::vector<uint8_t> &body) {
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(seq + i);
    return SendCode<"45">(client, 101, seq, static_cast<uint32_t>(body.size()), body.data());
}

// Checks a frame SendNumbered sent with seq.
bool IsNumbered(const Bytes &frame, uint32_t seq, std::size_t bodySize) {
    if (frame.size() != 10 + bodySize || frame[2] != 101 || frame[3] != 0) return false;
    const uint32_t got = frame[4] | (uint32_t{frame[5]} << 8) | (uint32_t{frame[6]} << 16) |
                         (uint32_t{frame[7]} << 24);
    if (got != seq) return false;
    for (std::size_t i = 0; i < bodySize; ++i)
        if (frame[10 + i] != static_cast<uint8_t>(seq + i)) return false;
    return true;
}

// Splits a byte stream of request frames.
std::vector<Bytes> SplitFrames(const Bytes &stream, std::size_t &used) {
    std::vector<Bytes> frames;
    used = 0;
    while (stream.size() - used >= 2) {
        const std::size_t length = stream[used] | (std::size_t{stream[used + 1]} << 8);
        if (length < 4 || stream.size() - used < length) break;
        frames.emplace_back(stream.begin() + used, stream.begin() + used + length);
        used += length;
    }
    return frames;
}

TEST(SocketFaults, DaemonThatStopsReadingBoundsTheQueue) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    const int fd = msgio_GetFd(s.client->handle);
    const int small = 4096;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

    std::vector<uint8_t> body(1000);
    uint32_t accepted = 0;
    int32_t r = 0;
    while ((r = SendNumbered(s.client, accepted, body)) == 0) {
        ++accepted;
        ASSERT_LT(accepted, 100000u) << "the queue never filled";
    }
    EXPECT_EQ(r, MSGIO_ERR_QUEUEFULL);
    // About the queue's bound went out or waits, not more.
    EXPECT_GE(accepted * 1010ull, MSGIO_SEND_QUEUE_LIMIT);
    EXPECT_LE(accepted * 1010ull, MSGIO_SEND_QUEUE_LIMIT + 512ull * 1024);

    // Refused requests cost nothing and the queue does not grow.
    const std::size_t before = HeapInUse();
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(SendNumbered(s.client, 0xdead, body), MSGIO_ERR_QUEUEFULL);
        if (i % 500 == 0) s.Turn(0);
    }
    EXPECT_LE(HeapInUse(), before + 4096);
    EXPECT_EQ(s.Closes(), 0);

    // The daemon reads again: every accepted frame arrives whole and in
    // order, none of the refused ones, then sending works again.
    Bytes stream;
    std::vector<Bytes> frames;
    for (int idle = 0; frames.size() < accepted && idle < 50;) {
        const Bytes got = s.peer.ReadSome(65536, 100);
        idle = got.empty() ? idle + 1 : 0;
        stream.insert(stream.end(), got.begin(), got.end());
        std::size_t used = 0;
        for (Bytes &f : SplitFrames(stream, used)) frames.push_back(std::move(f));
        stream.erase(stream.begin(), stream.begin() + used);
        s.Turn(0);
    }
    ASSERT_EQ(frames.size(), accepted);
    EXPECT_TRUE(stream.empty());
    for (uint32_t i = 0; i < accepted; ++i) ASSERT_TRUE(IsNumbered(frames[i], i, body.size())) << i;
    EXPECT_TRUE(s.peer.ExpectSilence(50));
    ASSERT_EQ(SendNumbered(s.client, accepted, body), 0);
    EXPECT_TRUE(IsNumbered(s.peer.ReadFrame(), accepted, body.size()));
}

// ---- EINTR storms ----------------------------------------------------------

std::atomic<long> g_alarms{0};
void OnAlarm(int) { g_alarms.fetch_add(1, std::memory_order_relaxed); }

// A SIGALRM every 100 microseconds without SA_RESTART, for the life of the
// object. Threads that should not take the signal block it themselves.
class AlarmStorm {
public:
    AlarmStorm() {
        struct sigaction action {};
        action.sa_handler = OnAlarm;
        action.sa_flags = 0;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        itimerval timer{};
        timer.it_interval.tv_usec = 100;
        timer.it_value.tv_usec = 100;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    // The no-op handler stays: a signal still on its way when the timer
    // stops (valgrind delivers them late) must not end the process.
    ~AlarmStorm() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
};

void BlockAlarm() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TEST(SocketFaults, EintrStormWhileReceiving) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    constexpr int kFrames = 20000;
    Bytes burst;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes f = Hex(i % 2 == 0 ? FrameHex(21, "00") : FrameHex(19, "00 00 09"));
        burst.insert(burst.end(), f.begin(), f.end());
        burst[burst.size() - (i % 2 == 0 ? 1 : 3)] = static_cast<uint8_t>(i);
    }
    const long alarmsBefore = g_alarms.load();
    {
        AlarmStorm storm;
        std::thread writer([&] {
            BlockAlarm();
            // In pieces with pauses, so the client reads many times and
            // waits in between while signals land.
            for (std::size_t at = 0; at < burst.size(); at += 997) {
                s.peer.WriteBytes(
                    Bytes(burst.begin() + at, burst.begin() + std::min(burst.size(), at + 997)));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        const bool done = s.RunUntil([&] { return s.rec.lines.size() >= kFrames; }, 20000);
        writer.join();
        ASSERT_TRUE(done);
    }
    EXPECT_GT(g_alarms.load() - alarmsBefore, 10);
    EXPECT_EQ(s.failedTurns, 0);
    ASSERT_EQ(s.rec.lines.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const std::string want = i % 2 == 0 ? "OnCallProgress " + std::to_string(i & 0xff)
                                            : "OnEvent19 " + std::to_string(i & 0xff) + " 9";
        ASSERT_EQ(s.rec.lines[static_cast<std::size_t>(i)], want) << i;
    }
    EXPECT_EQ(s.Closes(), 0);
}

TEST(SocketFaults, EintrStormWhileSending) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    constexpr uint32_t kFrames = 5000;
    std::vector<uint8_t> body(200);
    std::vector<Bytes> received;
    const long alarmsBefore = g_alarms.load();
    {
        AlarmStorm storm;
        std::thread reader([&] {
            BlockAlarm();
            while (received.size() < kFrames) {
                Bytes f = s.peer.ReadFrame(30000);  // valgrind runs this slowly
                if (f.empty()) break;
                received.push_back(std::move(f));
            }
        });
        for (uint32_t i = 0; i < kFrames;) {
            const int32_t r = SendNumbered(s.client, i, body);
            if (r == MSGIO_ERR_QUEUEFULL) {
                s.Turn(1);
                continue;
            }
            if (r != 0) {
                ADD_FAILURE() << "request " << i << " gave " << r;
                break;  // the reader still runs: no early return
            }
            ++i;
            if (i % 64 == 0) s.Turn(0);
        }
        // Flush what is queued.
        EXPECT_TRUE(
            s.RunUntil([&] { return msgio_WaitEvents(s.client->handle) == POLLIN; }, 30000));
        reader.join();
    }
    EXPECT_GT(g_alarms.load() - alarmsBefore, 10);
    EXPECT_EQ(s.failedTurns, 0);
    ASSERT_EQ(received.size(), kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
        ASSERT_TRUE(IsNumbered(received[i], i, body.size())) << i;
    EXPECT_EQ(s.Closes(), 0);
}

// ---- Closing from inside every handler -------------------------------------

// For every slot a frame reaches: a burst with that slot's frame in the
// middle, whose handler closes the client. One OnClosed, right after that
// handler's line; nothing after it; the connection is gone.
TEST(SocketFaults, CloseFromEveryHandlerSlotMidBurst) {
    std::vector<SlotFrame> targets = SlotFrames();
    targets.push_back({37, "OnError", "03 00 15"});
    for (const SlotFrame &target : targets) {
        for (int keep : {0, 1}) {
            SCOPED_TRACE(target.handler + " keep " + std::to_string(keep));
            const std::string filler = target.slot == 38 ? FrameHex(21, "07") : FrameHex(131, "");
            const std::string fillerLine = MemoryLine(filler, keep);
            const std::string targetLine = MemoryLine(target.frame, keep);
            ASSERT_EQ(targetLine.rfind(target.handler, 0), 0u) << targetLine;

            SocketSession s(keep);
            ASSERT_TRUE(s.Ok());
            int closes = 0;
            s.rec.after = [&](const std::string &line) {
                if (line.rfind(target.handler, 0) == 0 && closes++ == 0) {
                    EXPECT_EQ(ctel_Close(s.client), 0);
                }
            };
            ASSERT_TRUE(s.peer.WriteBytes(
                Concat({Hex(filler), Hex(filler), Hex(target.frame), Hex(filler), Hex(filler)})));
            ASSERT_TRUE(s.RunUntil([&] { return s.Closes() > 0; }, 2000));
            s.Turn(10);
            s.Turn(10);
            EXPECT_EQ(s.rec.Take(),
                      fillerLine + "\n" + fillerLine + "\n" + targetLine + "\nOnClosed 0 0");
            EXPECT_TRUE(s.peer.WaitClosed());
        }
    }
}

// Closing again from OnClosed finds no connection and releases nothing twice.
TEST(SocketFaults, CloseFromOnClosed) {
    SocketSession s;
    ASSERT_TRUE(s.Ok());
    static int32_t s_again;
    static ctel_Client *s_seen;
    s.rec.MutableTable().OnClosed = [](void *, ctel_Client *client, int32_t, int32_t) {
        s_seen = client;
        s_again = ctel_Close(client);
        return 0;
    };
    ctel_Client *const client = s.client;
    s.peer.CloseConnection();
    ASSERT_TRUE(s.RunUntil([&] { return s_seen != nullptr; }));
    EXPECT_EQ(s_seen, client);
    EXPECT_EQ(s_again, MSGIO_ERR_BADHANDLE);
}

}  // namespace
}  // namespace libctel::test
