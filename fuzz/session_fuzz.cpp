// Fuzz target: a ctel::Session with requests of every kind of answer
// pending while frames arrive from a stand-in daemon on a real socket,
// requests time out and are cancelled, and the connection goes and comes
// back.
//
// The input is a script of steps, each an operation byte and its bytes:
//   op % 8 = 0, 1  a request: kind byte (kind % kKinds; bit 0x80: wait for
//                  a reconnect), two argument bytes, a timeout byte (1 to
//                  256 ms)
//            2     the answer of a kind: kind byte, two argument bytes
//                  (keys and values; the first byte's bit 0x80: as a
//                  class-0x81 notice)
//            3     a frame: payload length byte n, type, class, n bytes; with
//                  bit 0x80 of op the bytes alone, unframed
//            4     the clock moves on: a byte of ms
//            5     a cancel: a byte choosing one of the requests made
//            6     the daemon closes the connection
//            7     a round of the session's loop, without waiting: frames
//                  written since the last round arrive
// Frames are taken only in the rounds of step 7, so they may wait while
// requests time out or are cancelled. After each step the daemon reads
// (and drops) what the session sent, and accepts a new connection.
//
// Beyond the sanitizers, these abort: a completion that runs twice, or
// inside a request call or Cancel; and, once the session is destroyed, a
// request whose completion never ran.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "input.h"
#include "support/peer.h"

#include "ctel_session.hpp"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using libctel::fuzz::Check;
using libctel::fuzz::Input;

Bytes Frame(uint8_t type, Bytes payload, uint8_t cls = 0x80) {
    const std::size_t n = payload.size() + 4;
    Bytes f{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), type, cls};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// The script's state: the requests made, how often each one's completion
// ran, and whether a request call or Cancel is running.
struct Run {
    std::vector<ctel::Request> made;
    std::vector<int> runs;
    bool inCall = false;

    template <class R>
    ctel::Session::Done<R> Done() {
        const std::size_t i = runs.size();
        runs.push_back(0);
        return [this, i](ctel::Outcome<R> o) {
            Check(!inCall);
            Check(++runs[i] == 1);
            if (o.status() == ctel::Status::answered || o.status() == ctel::Status::refused)
                Check(o.record() != nullptr);
        };
    }
};

// One request of every kind of answer: one frame, with keys, refused by a
// code or by progress 255, several frames, answered only on success, none,
// lent records, owned records, a local list, and one that cannot be sent.
struct Kind {
    std::function<ctel::Request(ctel::Session &, Run &, uint8_t, uint8_t, ctel::RequestOptions)>
        make;
    std::function<Bytes(uint8_t, uint8_t)> answer;
};

const Kind kKinds[] = {
    {[](ctel::Session &s, Run &r, uint8_t, uint8_t, ctel::RequestOptions o) {
         return s.UserListReq(r.Done<ctel::answer::UserListReq>(), o);
     },
     [](uint8_t a, uint8_t) {
         return Frame(9, {1, 0, a, 0, 1, 'x', 5});
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t b, ctel::RequestOptions o) {
         return s.RegisterReq(a % 4, b, r.Done<ctel::answer::RegisterReq>(), o);
     },
     [](uint8_t a, uint8_t b) {
         return Frame(0, {static_cast<uint8_t>(a % 4), 0, b, 0});
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t, ctel::RequestOptions o) {
         return s.UserRemoveReq(a % 4, r.Done<ctel::answer::UserRemoveReq>(), o);
     },
     [](uint8_t a, uint8_t b) {
         return a & 0x80 ? Frame(10, {0, 0, b, 0, 5}, 0x81)
                         : Frame(10, {static_cast<uint8_t>(a % 4), 0, b, 0, 5});
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t b, ctel::RequestOptions o) {
         return s.List_EntryReq(a % 3, b % 4, r.Done<ctel::answer::List_EntryReq>(), o);
     },
     [](uint8_t a, uint8_t b) {
         const uint8_t types[] = {37, 40, 65};
         return Frame(types[a % 3],
                      Cat({{static_cast<uint8_t>(b % 4), 0, 1, 'n', 0, 0, 0}, Zeros(9)}));
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t, ctel::RequestOptions o) {
         const int32_t lists[] = {0, 1, 2, 16};
         return s.List_InfoReq(lists[a % 4], r.Done<ctel::answer::List_InfoReq>(), o);
     },
     [](uint8_t a, uint8_t b) {
         const uint8_t types[] = {36, 39, 64};
         return Frame(types[a % 3], {b, 0, 0}, a & 0x80 ? 0x81 : 0x80);
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t b, ctel::RequestOptions o) {
         return s.List_RemoveReq(a % 3, b % 4, r.Done<ctel::answer::List_RemoveReq>(), o);
     },
     [](uint8_t a, uint8_t b) {
         const uint8_t types[] = {80, 81, 82};
         return Frame(types[a % 3], {static_cast<uint8_t>(b % 4), 0});
     }},
    {[](ctel::Session &s, Run &r, uint8_t, uint8_t, ctel::RequestOptions o) {
         return s.HoldReq(r.Done<ctel::answer::HoldReq>(), o);
     },
     [](uint8_t a, uint8_t) { return Frame(21, {static_cast<uint8_t>(a & 1 ? 0xff : 4)}); }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t b, ctel::RequestOptions o) {
         return s.TAM_SendReq(a % 13, b, r.Done<ctel::answer::TAM_SendReq>(), o);
     },
     [](uint8_t a, uint8_t) {
         const Bytes menu = Frame(96, {2, 0, 1, 'M', 0, 1, 2});
         switch (a % 4) {
             case 0: return menu;
             case 1: return Cat({Frame(105, {1, 0, 't'}), menu});
             case 2: return Cat({Frame(100, {2, 1, 2}), Frame(100, {0}), menu});
             default: return Frame(99, Cat({Zeros(14), {1, 'c'}}));
         }
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t, ctel::RequestOptions o) {
         return s.TAM_DialReq(a, r.Done<ctel::answer::TAM_DialReq>(), o);
     },
     [](uint8_t a, uint8_t) {
         return Cat(
             {Frame(16, {1, 1, static_cast<uint8_t>(a & 1), 0, 0}), Frame(96, {1, 0, 0, 0, 3, 4})});
     }},
    {[](ctel::Session &s, Run &r, uint8_t, uint8_t, ctel::RequestOptions o) {
         return s.AlarmClock_ReadReq(r.Done<ctel::answer::AlarmClock_ReadReq>(), o);
     },
     [](uint8_t a, uint8_t) {
         Bytes alarm = Cat({{1, 2, 3, 4, a, 'w'}, Zeros(18), {'n', 'm'}, Zeros(49)});
         return Frame(119, Cat({alarm, alarm, alarm}), a & 0x80 ? 0x81 : 0x80);
     }},
    {[](ctel::Session &s, Run &r, uint8_t, uint8_t, ctel::RequestOptions o) {
         return s.Mail_AccountsReq(r.Done<ctel::answer::Mail_AccountsReq>(), o);
     },
     [](uint8_t a, uint8_t) {
         return Frame(114, {1, 0, a, 1, 'a', 0, 0, 0, 0, 0, 1, 0, 7, 0, 1, 2, 3, 4, 5, 6});
     }},
    {[](ctel::Session &s, Run &r, uint8_t a, uint8_t, ctel::RequestOptions o) {
         return s.List_ClearReq(a % 3, r.Done<ctel::answer::List_ClearReq>(), o);
     },
     [](uint8_t, uint8_t) {
         return Frame(39, {0, 0, 0}, 0x81);
     }},
    {[](ctel::Session &s, Run &r, uint8_t, uint8_t, ctel::RequestOptions o) {
         return s.DialReq(nullptr, 0, 0, nullptr, 0, r.Done<ctel::answer::DialReq>(), o);
     },
     [](uint8_t a, uint8_t) {
         return Frame(16, {1, 1, a, 0, 0});
     }},
};
constexpr std::size_t kKindCount = std::size(kKinds);

libctel::test::Peer *peer = nullptr;

// What the session sent, dropped; false once the daemon's end is gone.
void Drain() {
    uint8_t buf[4096];
    while (peer->Fd() >= 0 && ::recv(peer->Fd(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    peer = new libctel::test::Peer;  // its TELMUX_ROOT holds the local lists' store too
    std::atexit([] { delete peer; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    Run run;
    ctel::Session::TimePoint now = std::chrono::steady_clock::now();
    {
        ctel::Session::Options options;
        options.appId = 5;
        options.timeout = 50ms;
        options.reconnectFirst = 5ms;
        options.reconnectMax = 20ms;
        options.seed = 1;
        options.clock = [&now] { return now; };
        ctel::Handlers handlers;  // frames no request takes: kept or dropped
        std::vector<ctel::UniqueString> kept;
        handlers.OnMenu = [&kept](ctel::UniqueString title, ctel::UniqueString, uint8_t, uint8_t) {
            kept.push_back(std::move(title));
        };
        handlers.OnUserList = [](uint16_t, ctel::UniqueUserArray) {};
        ctel::Session session(options, handlers);
        if (session.Open() < 0 || !peer->Accept()) return 0;
        for (int steps = 0; steps < 256 && !in.Empty(); ++steps) {
            const uint8_t op = in.U8();
            switch (op % 8) {
                case 0:
                case 1: {
                    const uint8_t kind = in.U8(), a = in.U8(), b = in.U8();
                    ctel::RequestOptions o;
                    o.timeout = std::chrono::milliseconds(1 + in.U8());
                    o.waitForReconnect = (kind & 0x80) != 0;
                    run.inCall = true;
                    run.made.push_back(kKinds[kind % kKindCount].make(session, run, a, b, o));
                    run.inCall = false;
                    break;
                }
                case 2: {
                    const uint8_t kind = in.U8(), a = in.U8(), b = in.U8();
                    peer->WriteBytes(kKinds[kind % kKindCount].answer(a, b));
                    break;
                }
                case 3: {
                    const uint8_t n = in.U8(), type = in.U8(), cls = in.U8();
                    Bytes payload;
                    for (uint8_t i = 0; i < n; ++i) payload.push_back(in.U8());
                    if (op & 0x80)
                        peer->WriteBytes(Cat({{type, cls}, payload}));
                    else
                        peer->WriteBytes(Frame(type, payload, cls));
                    break;
                }
                case 4:
                    now += std::chrono::milliseconds(in.U8());
                    session.Process();
                    break;
                case 5:
                    if (!run.made.empty()) {
                        run.inCall = true;
                        session.Cancel(run.made[in.U8() % run.made.size()]);
                        run.inCall = false;
                    }
                    break;
                case 6: peer->CloseConnection(); break;
                default: session.Run(0); break;
            }
            Drain();
            if (peer->Fd() < 0) peer->Accept(0);
        }
        session.Run(0);
        session.Run(0);
    }  // what is still pending completes as cancelled
    for (int r : run.runs) Check(r == 1);
    peer->CloseConnection();
    while (peer->Accept(0)) peer->CloseConnection();  // connections nobody took
    return 0;
}
