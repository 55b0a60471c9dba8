// The message-socket library against a real peer: framing, buffered reads,
// queued sends, closing from everywhere, and the socket list loop.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msgio.h"
#include "msgio_stats.h"
#include "support/hex.h"
#include "support/peer.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char *kPath = "/var/tmp/telmux";

// A frame of the given total length (at least 2): length field, then bytes
// counting up from seed.
Bytes MakeFrame(uint32_t length, uint8_t seed = 0) {
    Bytes f(length < 2 ? 2 : length);
    f[0] = static_cast<uint8_t>(length);
    f[1] = static_cast<uint8_t>(length >> 8);
    for (std::size_t i = 2; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i);
    return f;
}

Bytes Concat(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the test's own transport callbacks see of one connection. The read
// callback reads a pass of frames the way the client library does.
struct Side {
    explicit Side(uint32_t capacity = 0xffff) {
        EXPECT_EQ(DataStructInitAllocEx(&buffer, capacity, "test", __LINE__), 0);
    }
    ~Side() { std::free(buffer.data); }
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;

    msgio_Handle handle = 0;
    DataStruct buffer{};

    // Behaviour of the read callback.
    bool closeOnFailure = true;  // msgio_Close after a negative receive
    int framesPerPass = -1;      // end the pass after this many frames
    int closeAfter = -1;         // msgio_Close after this many frames in all
    bool echo = false;           // send every frame back
    bool readNothing = false;    // return at once, receiving nothing
    std::function<void(Side &)> afterFrame;

    // What happened.
    std::vector<Bytes> frames;
    std::vector<int32_t> failures;  // negative receive results
    int reads = 0;                  // read callback runs
    int tooSmall = 0;               // RecvExData found the buffer too small
    int closes = 0;
    int32_t closeReason = -1;
    int32_t closeErrno = -1;
    std::vector<int32_t> sendResults;
};

int32_t OnRead(msgio_Handle handle, void *arg) {
    Side &s = *static_cast<Side *>(arg);
    ++s.reads;
    EXPECT_EQ(handle, s.handle);
    if (s.readNothing) return 0;
    int inPass = 0;
    for (;;) {
        uint8_t length[2] = {0, 0};
        int32_t count = 2;
        int32_t r = msgio_RecvEx(handle, 2, length, &count);
        if (r >= 0 && count != 2) {
            if (r == 0) continue;
            return 0;
        }
        if (r >= 0) {
            s.buffer.filledLength = 0;
            r = msgio_RecvExData(handle, 0, &s.buffer);
        }
        if (r < 0) {
            s.failures.push_back(r);
            if (s.closeOnFailure) msgio_Close(handle);
            return 0;
        }
        if (r == 0) {
            ++s.tooSmall;
            return 0;
        }
        if (r != 2) return 0;
        s.frames.emplace_back(s.buffer.data, s.buffer.data + s.buffer.filledLength);
        if (s.echo) {
            DataStruct *out = msgio_AllocData(handle, s.buffer.filledLength);
            std::memcpy(out->data, s.buffer.data, s.buffer.filledLength);
            out->filledLength = s.buffer.filledLength;
            s.sendResults.push_back(msgio_SendData(handle, out));
        }
        if (s.afterFrame) s.afterFrame(s);
        if (static_cast<int>(s.frames.size()) == s.closeAfter) {
            EXPECT_EQ(msgio_Close(handle), 0);
            return 0;
        }
        if (++inPass == s.framesPerPass) return 0;
    }
}

int32_t OnClose(msgio_Handle handle, void *arg, int32_t reason, int32_t err) {
    Side &s = *static_cast<Side *>(arg);
    EXPECT_EQ(handle, s.handle);
    // The handle is already dead inside its close callback.
    EXPECT_EQ(msgio_GetFd(handle), MSGIO_ERR_BADHANDLE);
    ++s.closes;
    s.closeReason = reason;
    s.closeErrno = err;
    return 0;
}

int32_t Connect(Side &s) {
    return msgio_ConnectLocal(kPath, MSGIO_MODE_LENGTH16LE, &s.handle, &s, OnRead, OnClose);
}

DataStruct *SendBuffer(msgio_Handle h, const Bytes &bytes) {
    DataStruct *b = msgio_AllocData(h, static_cast<uint32_t>(bytes.size()));
    if (b == nullptr) return nullptr;
    std::memcpy(b->data, bytes.data(), bytes.size());
    b->filledLength = static_cast<uint32_t>(bytes.size());
    return b;
}

int32_t Send(msgio_Handle h, const Bytes &bytes) { return msgio_SendData(h, SendBuffer(h, bytes)); }

long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since)
                                 .count());
}

// One connection to a peer, in a socket list.
class Msgio : public ::testing::Test {
protected:
    void SetUp() override { Open(side, peer); }
    void TearDown() override { msgio_SocketList_Free(list); }

    // Connects s, accepts it as end and adds it to the list.
    void Open(Side &s, Peer &end) {
        ASSERT_EQ(Connect(s), 0);
        ASSERT_TRUE(end.Accept());
        ASSERT_EQ(msgio_SocketList_Add(list, s.handle), 0);
    }
    // Runs the loop until pred holds or about two seconds pass.
    bool RunUntil(const std::function<bool()> &pred) {
        const auto start = std::chrono::steady_clock::now();
        while (!pred()) {
            if (ElapsedMs(start) > 2000) return false;
            msgio_SocketList_Run(list, 50);
        }
        return true;
    }

    Peer peer;
    msgio_SocketList *list = msgio_SocketList_New();
    Side side;
};

TEST_F(Msgio, OneFrameEachWay) {
    ASSERT_TRUE(peer.WriteBytes(Hex("06 00 10 80 01 02")));
    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    ASSERT_EQ(side.frames.size(), 1u);
    EXPECT_EQ(ToHex(side.frames[0]), "06 00 10 80 01 02");
    EXPECT_EQ(side.reads, 1);

    EXPECT_EQ(Send(side.handle, Hex("05 00 09 00 07")), 0);
    EXPECT_EQ(ToHex(peer.ReadFrame()), "05 00 09 00 07");

    // Nothing more: the loop times out.
    EXPECT_EQ(msgio_SocketList_Run(list, 20), 0);
    EXPECT_EQ(side.reads, 1);
    EXPECT_EQ(side.closes, 0);
}

TEST_F(Msgio, SendsFromTheReadCallback) {
    side.echo = true;
    const Bytes frames = Concat({Hex("04 00 01 80"), Hex("05 00 02 80 aa")});
    ASSERT_TRUE(peer.WriteBytes(frames));
    ASSERT_TRUE(RunUntil([&] { return side.frames.size() == 2; }));
    EXPECT_EQ(side.sendResults, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(peer.ReadExactly(frames.size()), frames);
}

// Every frame waiting on the socket is read in one pass, with a constant
// handful of system calls however many frames there are.
TEST_F(Msgio, OnePassTakesEveryFrameWithAConstantNumberOfSystemCalls) {
    auto pass = [&](int frameCount, uint32_t frameSize) {
        std::vector<Bytes> frames;
        for (int i = 0; i < frameCount; ++i)
            frames.push_back(MakeFrame(frameSize, static_cast<uint8_t>(i)));
        EXPECT_TRUE(peer.WriteBytes(Concat(frames)));
        side.frames.clear();
        const uint64_t before = msgio_SyscallCount();
        EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
        const uint64_t calls = msgio_SyscallCount() - before;
        EXPECT_EQ(side.frames, frames);
        return calls;
    };
    const uint64_t one = pass(1, 8);
    const uint64_t thousand = pass(1000, 8);
    // Poll and one read: the read that emptied the socket needs no second.
    EXPECT_EQ(one, 2u);
    EXPECT_EQ(thousand, 2u);
    // More than the receive buffer holds: a read per buffer-full.
    const uint64_t big = pass(100, 1000);
    EXPECT_LE(big, 4u);
    RecordProperty("syscalls_1_frame", std::to_string(one));
    RecordProperty("syscalls_1000_frames", std::to_string(thousand));
    RecordProperty("syscalls_100k", std::to_string(big));
    EXPECT_EQ(side.reads, 3);
}

// A byte stream as the peer writes it, and the frames it must come out as.
struct StreamCase {
    std::string what;
    std::vector<Bytes> writes;
    std::vector<Bytes> frames;
    uint32_t capacity = 0xffff;  // of the receive buffer
};

std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases;
    // Split in two at every offset: whatever a read ends on (inside the
    // length field, inside a frame, between frames).
    const std::vector<Bytes> three = {Hex("07 00 15 80 01 02 03"), Hex("04 00 83 80"),
                                      Hex("05 00 09 80 ff")};
    const Bytes stream = Concat(three);
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        cases.push_back({"split after byte " + std::to_string(cut),
                         {Bytes(stream.begin(), stream.begin() + cut),
                          Bytes(stream.begin() + cut, stream.end())},
                         three});
    StreamCase bytewise{"one byte per write", {}, {three[0], three[1]}};
    for (const Bytes &f : bytewise.frames)
        for (uint8_t b : f) bytewise.writes.push_back({b});
    cases.push_back(bytewise);
    // Announced lengths below 4: 0 and 1 deliver the length field alone, 2
    // and 3 that many bytes; the frames behind them stay in step.
    const std::vector<Bytes> shortOnes = {Hex("00 00"),    Hex("01 00"),          Hex("02 00"),
                                          Hex("03 00 7f"), Hex("05 00 aa bb cc"), Hex("00 00")};
    cases.push_back({"announced lengths below 4", {Concat(shortOnes)}, shortOnes});
    const std::vector<Bytes> largest = {MakeFrame(0xffff, 3), Hex("04 00 01 80"),
                                        MakeFrame(0xffff, 9)};
    cases.push_back({"largest frames", {Concat(largest)}, largest});
    // Frames are copied out by their size: frames that end exactly where the
    // transport's 64 KiB buffer ends (two buffer-fulls and a bit of frames of
    // 4, 8 and 32 bytes), and callers' buffers of the frame's size or barely
    // larger, get exactly their bytes, and nothing is written or read outside
    // a block (AddressSanitizer watches both).
    for (const auto &[capacity, frameSize] : std::vector<std::pair<uint32_t, uint32_t>>{
             {4, 4}, {8, 8}, {31, 8}, {32, 32}, {33, 32}, {50, 33}, {0xffff, 4}}) {
        StreamCase c{
            "capacity " + std::to_string(capacity) + ", frames of " + std::to_string(frameSize),
            {},
            {},
            capacity};
        for (uint32_t at = 0; at < 2 * 65536 + 100; at += frameSize)
            c.frames.push_back(MakeFrame(frameSize, static_cast<uint8_t>(c.frames.size())));
        c.writes = {Concat(c.frames)};
        cases.push_back(std::move(c));
    }
    return cases;
}

// How many of frames lie wholly in the first bytes of their stream.
std::size_t WholeFrames(const std::vector<Bytes> &frames, std::size_t bytes) {
    std::size_t n = 0;
    for (std::size_t at = 0; n < frames.size() && at + frames[n].size() <= bytes; ++n)
        at += frames[n].size();
    return n;
}

// After every write, the frames it completed have come out and no other:
// whole, in order, and without a failure.
TEST_F(Msgio, StreamComesOutAsItsFrames) {
    msgio_Close(side.handle);  // each case has a connection of its own
    for (const StreamCase &c : StreamCases()) {
        SCOPED_TRACE(c.what);
        Side s(c.capacity);
        Peer p;
        ASSERT_EQ(Connect(s), 0);
        ASSERT_TRUE(p.Accept());
        ASSERT_EQ(msgio_SocketList_Add(list, s.handle), 0);
        std::size_t written = 0, whole = 0;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            ASSERT_TRUE(p.WriteBytes(c.writes[i]));
            written += c.writes[i].size();
            const std::size_t before = whole;
            whole = WholeFrames(c.frames, written);
            if (whole == before)
                EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1) << "write " << i;
            else
                ASSERT_TRUE(RunUntil([&] { return s.frames.size() >= whole; })) << "write " << i;
            ASSERT_EQ(s.frames.size(), whole) << "write " << i;
        }
        EXPECT_EQ(s.frames, c.frames);
        EXPECT_TRUE(s.failures.empty());
        EXPECT_EQ(s.tooSmall, 0);
        EXPECT_EQ(s.closes, 0);
        msgio_Close(s.handle);
    }
}

// A receive buffer smaller than the frame leaves the frame where it is; it
// is announced again and taken once the buffer has grown.
TEST_F(Msgio, FrameStaysBufferedWhenTheBufferIsTooSmall) {
    Side small(10);
    msgio_Close(side.handle);
    Peer other;
    ASSERT_EQ(Connect(small), 0);
    ASSERT_TRUE(other.Accept());
    const Bytes frame = MakeFrame(20);
    ASSERT_TRUE(other.WriteBytes(Concat({frame, Hex("04 00 01 80")})));

    for (int i = 0; i < 2; ++i) {
        uint8_t length[2] = {0, 0};
        int32_t count = 2;
        ASSERT_EQ(msgio_RecvEx(small.handle, 2, length, &count), 0);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(ToHex(length), "14 00");
        small.buffer.filledLength = 0;
        EXPECT_EQ(msgio_RecvExData(small.handle, 0, &small.buffer), 0);
        EXPECT_EQ(small.buffer.filledLength, 0u);
        EXPECT_EQ(msgio_Pending(small.handle), 2);
    }
    ASSERT_EQ(DataStructResizeEx(&small.buffer, 20, "test", __LINE__), 0);
    ASSERT_EQ(msgio_Service(small.handle), 1);
    EXPECT_EQ(small.frames, (std::vector<Bytes>{frame, Hex("04 00 01 80")}));
    EXPECT_EQ(small.tooSmall, 0);
    EXPECT_EQ(msgio_Pending(small.handle), 0);
    EXPECT_EQ(msgio_Close(small.handle), 0);
}

// The peer goes away in the middle of a frame: the complete frames before
// it are delivered, then the receive fails and the connection closes once,
// whether the read callback closes it or leaves that to the loop.
TEST_F(Msgio, PeerClosesInTheMiddleOfAFrame) {
    for (bool callbackCloses : {true, false}) {
        SCOPED_TRACE(callbackCloses ? "callback closes" : "loop closes");
        Peer p;
        Side s;
        s.closeOnFailure = callbackCloses;
        ASSERT_EQ(Connect(s), 0);
        ASSERT_TRUE(p.Accept());
        ASSERT_EQ(msgio_SocketList_Add(list, s.handle), 0);
        ASSERT_TRUE(p.WriteBytes(Hex("05 00 01 80 aa  08 00 02 80")));
        p.CloseConnection();

        ASSERT_TRUE(RunUntil([&] { return s.closes != 0; }));
        EXPECT_EQ(s.frames, (std::vector<Bytes>{Hex("05 00 01 80 aa")}));
        ASSERT_FALSE(s.failures.empty());
        EXPECT_EQ(s.failures[0], MSGIO_ERR_CLOSED);
        EXPECT_EQ(s.closeReason, MSGIO_CLOSE_PEER);
        for (int i = 0; i < 3; ++i) msgio_SocketList_Run(list, 10);
        EXPECT_EQ(s.closes, 1);
        EXPECT_EQ(msgio_GetFd(s.handle), MSGIO_ERR_BADHANDLE);
        EXPECT_EQ(msgio_Close(s.handle), MSGIO_ERR_BADHANDLE);
    }
    EXPECT_EQ(side.closes, 0);
}

// The loop notices the peer's hang-up by itself, also when the read
// callback receives nothing.
TEST_F(Msgio, HangUpIsNoticedWhenTheCallbackDoesNotRead) {
    side.readNothing = true;
    ASSERT_TRUE(peer.WriteBytes(Hex("04 00")));  // part of a frame
    peer.CloseConnection();
    EXPECT_TRUE(RunUntil([&] { return side.closes == 1; }));
    EXPECT_EQ(side.closeReason, MSGIO_CLOSE_PEER);
    EXPECT_GE(side.reads, 1);
}

TEST_F(Msgio, CloseInsideTheReadCallback) {
    side.closeAfter = 1;
    ASSERT_TRUE(peer.WriteBytes(Hex("04 00 01 80  04 00 02 80  04 00 03 80")));
    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    EXPECT_EQ(side.frames, (std::vector<Bytes>{Hex("04 00 01 80")}));
    EXPECT_EQ(side.closes, 1);
    EXPECT_EQ(side.closeReason, MSGIO_CLOSE_LOCAL);
    EXPECT_EQ(side.closeErrno, 0);
    EXPECT_TRUE(peer.WaitClosed());
    // The closed connection left the list.
    EXPECT_EQ(msgio_SocketList_Run(list, -1), 0);
    EXPECT_EQ(side.reads, 1);
}

// A read callback closes another connection of the list and opens a new one
// in its place (same table slot, likely the same descriptor): the loop
// services neither the closed connection nor the newcomer in that round.
TEST_F(Msgio, LoopSurvivesConnectionsClosedAndReplacedInACallback) {
    Peer second;
    Side b;
    ASSERT_NO_FATAL_FAILURE(Open(b, second));

    Side c;
    side.afterFrame = [&](Side &) {
        EXPECT_EQ(msgio_Close(b.handle), 0);
        ASSERT_EQ(Connect(c), 0);
        ASSERT_EQ(msgio_SocketList_Add(list, c.handle), 0);
    };
    ASSERT_TRUE(peer.WriteBytes(Hex("04 00 01 80")));
    ASSERT_TRUE(second.WriteBytes(Hex("04 00 02 80")));

    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    ASSERT_TRUE(second.Accept());  // c's connection
    EXPECT_EQ(side.frames.size(), 1u);
    EXPECT_EQ(b.reads, 0);
    EXPECT_EQ(b.closes, 1);
    EXPECT_EQ(c.reads, 0);
    EXPECT_NE(c.handle, b.handle);

    ASSERT_TRUE(second.WriteBytes(Hex("04 00 03 80")));
    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    EXPECT_EQ(c.frames, (std::vector<Bytes>{Hex("04 00 03 80")}));
    side.afterFrame = nullptr;
    EXPECT_EQ(msgio_Close(c.handle), 0);
}

// No SIGPIPE handler is installed: a signal would end the test program.
TEST_F(Msgio, SendToADeadPeerFailsWithoutASignal) {
    peer.CloseConnection();
    EXPECT_EQ(Send(side.handle, Hex("04 00 09 00")), MSGIO_ERR_CLOSED);
    EXPECT_EQ(Send(side.handle, Hex("04 00 09 00")), MSGIO_ERR_CLOSED);
    ASSERT_TRUE(RunUntil([&] { return side.closes != 0; }));
    EXPECT_EQ(side.closes, 1);
    EXPECT_EQ(side.closeReason, MSGIO_CLOSE_PEER);
}

// The peer does not read: sends queue up to the bound, then fail without
// sending anything of the refused buffer; once the peer reads, everything
// queued arrives in order.
TEST_F(Msgio, QueueFillsWhenThePeerStopsReadingAndFlushesInOrder) {
    EXPECT_EQ(msgio_WaitEvents(side.handle), POLLIN);
    std::vector<Bytes> accepted;
    int32_t r = 0;
    for (uint8_t seq = 0; seq < 200; ++seq) {
        Bytes f = MakeFrame(60000, seq);
        f[2] = seq;
        r = Send(side.handle, f);
        if (r != 0) break;
        accepted.push_back(f);
    }
    ASSERT_EQ(r, MSGIO_ERR_QUEUEFULL);
    // More than the socket held was taken: the queue did fill.
    ASSERT_GT(accepted.size(), MSGIO_SEND_QUEUE_LIMIT / 60000);
    EXPECT_EQ(msgio_WaitEvents(side.handle), POLLIN | POLLOUT);
    // Still full for anything that does not fit.
    EXPECT_EQ(Send(side.handle, MakeFrame(60000)), MSGIO_ERR_QUEUEFULL);
    const Bytes last = Hex("05 00 09 00 ee");
    ASSERT_EQ(Send(side.handle, last), 0);  // a small one still fits
    accepted.push_back(last);

    const Bytes expected = Concat(accepted);
    Bytes received;
    const auto start = std::chrono::steady_clock::now();
    while (received.size() < expected.size() && ElapsedMs(start) < 5000) {
        msgio_SocketList_Run(list, 0);
        const Bytes some = peer.ReadSome(65536, 10);
        received.insert(received.end(), some.begin(), some.end());
    }
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    msgio_SocketList_Run(list, 0);
    EXPECT_EQ(msgio_WaitEvents(side.handle), POLLIN);
    EXPECT_TRUE(peer.ExpectSilence(20));
}

// Closing with sends queued: what the socket takes at once still goes out,
// in order; the rest is dropped (LSan: released).
TEST_F(Msgio, CloseSendsWhatTheSocketTakesOfTheQueue) {
    std::vector<Bytes> accepted;
    for (uint8_t seq = 0; seq < 200; ++seq) {
        Bytes f = MakeFrame(60000, seq);
        if (Send(side.handle, f) != 0) break;
        accepted.push_back(f);
    }
    // The peer empties the socket; msgio has not flushed since.
    Bytes received;
    for (Bytes some; !(some = peer.ReadSome(65536, 50)).empty();)
        received.insert(received.end(), some.begin(), some.end());
    const std::size_t beforeClose = received.size();

    ASSERT_EQ(msgio_Close(side.handle), 0);
    for (Bytes some; !(some = peer.ReadSome(65536, 200)).empty();)
        received.insert(received.end(), some.begin(), some.end());
    EXPECT_TRUE(peer.WaitClosed());

    const Bytes expected = Concat(accepted);
    EXPECT_GT(received.size(), beforeClose);
    EXPECT_LT(received.size(), expected.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), expected.begin()));
}

// Frames left buffered by a pass that ended early make the loop return at
// once, without new bytes and without a wait.
TEST_F(Msgio, BufferedFramesAreServicedWithoutWaiting) {
    side.framesPerPass = 1;
    ASSERT_TRUE(peer.WriteBytes(Hex("04 00 01 80  04 00 02 80  04 00 03 80")));
    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    EXPECT_EQ(msgio_Pending(side.handle), 2);
    for (int32_t left = 1; left >= 0; --left) {
        const uint64_t calls = msgio_SyscallCount();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(msgio_SocketList_Run(list, 5000), 1);
        EXPECT_LT(ElapsedMs(start), 1000);
        EXPECT_EQ(msgio_SyscallCount() - calls, 1u);  // the poll, no read
        EXPECT_EQ(msgio_Pending(side.handle), left);
    }
    EXPECT_EQ(side.frames.size(), 3u);
    EXPECT_EQ(msgio_SocketList_Run(list, 20), 0);
}

void OnAlarm(int) {}

TEST_F(Msgio, SignalDuringTheWaitEndsItWithZero) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnAlarm;
    action.sa_flags = 0;  // no SA_RESTART: poll sees EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 50 * 1000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(msgio_SocketList_Run(list, 5000), 0);
    EXPECT_LT(ElapsedMs(start), 2000);
    sigaction(SIGALRM, &previous, nullptr);

    // The connection is unharmed.
    ASSERT_TRUE(peer.WriteBytes(Hex("04 00 01 80")));
    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    EXPECT_EQ(side.frames.size(), 1u);
}

TEST_F(Msgio, FreeingTheListClosesEveryConnection) {
    Peer second;
    Side b;
    ASSERT_NO_FATAL_FAILURE(Open(b, second));
    ASSERT_EQ(msgio_SocketList_Add(list, b.handle), 0);  // once is enough

    msgio_SocketList_Free(list);
    list = nullptr;
    for (Side *s : {&side, &b}) {
        EXPECT_EQ(s->closes, 1);
        EXPECT_EQ(s->closeReason, MSGIO_CLOSE_LOCAL);
        EXPECT_EQ(msgio_GetFd(s->handle), MSGIO_ERR_BADHANDLE);
    }
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_TRUE(second.WaitClosed());
    msgio_SocketList_Free(nullptr);
}

// A read callback runs the list's loop again (a wait inside a handler): the
// inner run services the other connection, and a list freed inside it is
// released only once the outer run has unwound.
TEST_F(Msgio, LoopRunInsideItsOwnCallback) {
    Peer second;
    Side b;
    ASSERT_NO_FATAL_FAILURE(Open(b, second));

    int32_t inner = -1;
    side.framesPerPass = 1;
    side.afterFrame = [&](Side &) {
        inner = msgio_SocketList_Run(list, 1000);
        msgio_SocketList_Free(list);
    };
    ASSERT_TRUE(peer.WriteBytes(Hex("04 00 01 80")));
    ASSERT_TRUE(second.WriteBytes(Hex("04 00 02 80")));
    EXPECT_EQ(msgio_SocketList_Run(list, 1000), 1);
    list = nullptr;
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(side.frames, (std::vector<Bytes>{Hex("04 00 01 80")}));
    EXPECT_EQ(b.frames, (std::vector<Bytes>{Hex("04 00 02 80")}));
    EXPECT_EQ(side.closes + b.closes, 2);
}

// The calls for callers with a loop of their own.
TEST_F(Msgio, OwnLoopCalls) {
    const int fd = msgio_GetFd(side.handle);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(msgio_Service(side.handle), 0);  // nothing to do
    EXPECT_EQ(msgio_Pending(side.handle), 0);

    ASSERT_TRUE(peer.WriteBytes(Hex("04 00 01 80  04 00 02 80  05 00")));
    struct pollfd p = {fd, static_cast<short>(msgio_WaitEvents(side.handle)), 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(msgio_Service(side.handle), 1);
    EXPECT_EQ(side.frames.size(), 2u);
    EXPECT_EQ(msgio_Pending(side.handle), 0);  // the third is incomplete

    EXPECT_EQ(msgio_GetFd(0), MSGIO_ERR_BADHANDLE);
    EXPECT_EQ(msgio_WaitEvents(-1), MSGIO_ERR_BADHANDLE);
    EXPECT_EQ(msgio_Pending(0x7fffffff), MSGIO_ERR_BADHANDLE);
    EXPECT_EQ(msgio_Service(0), MSGIO_ERR_BADHANDLE);
}

TEST_F(Msgio, ClosedHandleRefusesEverything) {
    const msgio_Handle h = side.handle;
    EXPECT_EQ(msgio_Close(h), 0);
    EXPECT_EQ(side.closes, 1);
    EXPECT_EQ(side.closeReason, MSGIO_CLOSE_LOCAL);
    EXPECT_EQ(msgio_Close(h), MSGIO_ERR_BADHANDLE);
    EXPECT_EQ(side.closes, 1);

    EXPECT_EQ(msgio_AllocData(h, 10), nullptr);
    // The buffer is taken over even when the handle is bad (LSan checks).
    DataStruct *b = DataStructAllocEx(4, "test", __LINE__);
    b->filledLength = 4;
    EXPECT_EQ(msgio_SendData(h, b), MSGIO_ERR_BADHANDLE);
    uint8_t length[2];
    int32_t count = 2;
    EXPECT_EQ(msgio_RecvEx(h, 2, length, &count), MSGIO_ERR_BADHANDLE);
    EXPECT_EQ(msgio_RecvExData(h, 0, &side.buffer), MSGIO_ERR_BADHANDLE);
    EXPECT_EQ(msgio_SocketList_Add(list, h), MSGIO_ERR_BADHANDLE);
    EXPECT_TRUE(peer.WaitClosed());
}

// A list that never had a connection has nothing to wait for: the loop
// returns at once, even told to wait forever.
TEST(MsgioList, EmptyListNeverWaits) {
    msgio_SocketList *list = msgio_SocketList_New();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(msgio_SocketList_Run(list, -1), 0);
    msgio_SocketList_Free(list);
}

TEST(MsgioConnect, ArgumentsAndPaths) {
    Peer peer;
    Side s;
    EXPECT_EQ(msgio_ConnectLocal(kPath, 4, &s.handle, &s, OnRead, OnClose), MSGIO_ERR_INVALID);
    EXPECT_EQ(msgio_ConnectLocal(nullptr, 5, &s.handle, &s, OnRead, OnClose), MSGIO_ERR_INVALID);
    EXPECT_EQ(msgio_ConnectLocal(kPath, 5, nullptr, &s, OnRead, OnClose), MSGIO_ERR_INVALID);
    EXPECT_EQ(msgio_ConnectLocal("/var/tmp/nothing-here", 5, &s.handle, &s, OnRead, OnClose),
              MSGIO_ERR_CONNECT);
    EXPECT_EQ(s.handle, 0);

    // A trailing slash in TELMUX_ROOT, and a full path without TELMUX_ROOT.
    setenv("TELMUX_ROOT", (peer.Root() + "/").c_str(), 1);
    ASSERT_EQ(Connect(s), 0);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(msgio_Close(s.handle), 0);
    unsetenv("TELMUX_ROOT");
    ASSERT_EQ(msgio_ConnectLocal(peer.SocketPath().c_str(), 5, &s.handle, &s, OnRead, OnClose), 0);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(msgio_Close(s.handle), 0);
    EXPECT_EQ(s.closes, 2);
    setenv("TELMUX_ROOT", peer.Root().c_str(), 1);

    peer.StopListening();
    EXPECT_EQ(Connect(s), MSGIO_ERR_CONNECT);
    EXPECT_EQ(s.closes, 2);
}

// A resolved path of 107 bytes is tried (no listener there); one byte more
// is refused before any socket is made, and errno says why.
TEST(MsgioConnect, SocketPathLimit) {
    Side s;
    const std::string path = kPath;
    for (const std::size_t length : {std::size_t{107}, std::size_t{108}, std::size_t{300}}) {
        SCOPED_TRACE(length);
        const std::string root = "/" + std::string(length - path.size() - 1, 'x');
        setenv("TELMUX_ROOT", root.c_str(), 1);
        errno = 0;
        const int32_t r = msgio_ConnectLocal(kPath, 5, &s.handle, &s, OnRead, OnClose);
        if (length <= 107) {
            EXPECT_EQ(r, MSGIO_ERR_CONNECT);
        } else {
            EXPECT_EQ(r, MSGIO_ERR_INVALID);
            EXPECT_EQ(errno, ENAMETOOLONG);
        }
        EXPECT_EQ(s.handle, 0);
    }
    unsetenv("TELMUX_ROOT");
    EXPECT_EQ(s.closes, 0);
}

// Every allocation of connecting and of the loop can fail; a failure opens
// nothing, leaks nothing and runs no callback.
TEST(MsgioAlloc, FailuresOpenNothing) {
    Peer peer;
    Side s;
    const long n = SweepAllocations(
        [&] {
            s.handle = 0;
            const int32_t r = Connect(s);
            if (r == 0) msgio_Close(s.handle);
            return r;
        },
        [&](long, int32_t r) {
            EXPECT_EQ(r, MSGIO_ERR_NOMEM);
            EXPECT_EQ(s.handle, 0);
        });
    EXPECT_GT(n, 1);
    EXPECT_EQ(s.closes, 1);  // only the run that succeeded

    ASSERT_EQ(Connect(s), 0);
    AllocFailAt(1);
    EXPECT_EQ(msgio_AllocData(s.handle, 10), nullptr);
    AllocFailAt(1);
    EXPECT_EQ(msgio_SocketList_New(), nullptr);
    AllocReset();

    msgio_SocketList *list = msgio_SocketList_New();
    ASSERT_NE(list, nullptr);
    AllocFailAt(1);
    EXPECT_EQ(msgio_SocketList_Add(list, s.handle), MSGIO_ERR_NOMEM);
    AllocReset();
    ASSERT_EQ(msgio_SocketList_Add(list, s.handle), 0);
    AllocFailAt(1);
    EXPECT_EQ(msgio_SocketList_Run(list, 0), MSGIO_ERR_NOMEM);
    AllocReset();
    EXPECT_EQ(msgio_SocketList_Run(list, 0), 0);
    msgio_SocketList_Free(list);
    EXPECT_EQ(s.closes, 2);
}

}  // namespace
}  // namespace libctel::test
