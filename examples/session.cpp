// session.cpp - requests that end, through ctel::Session (ctel_session.hpp).
//
// Registers, asks a few things, each with a timeout, gives one request up,
// and comes through a restart of the daemon. Every request completes
// exactly once, with one outcome: answered, refused, timed out, cancelled
// or disconnected. No handler here has to work out which answer belongs to
// which request, and a late answer can never be taken for the next one.
//
//   session [--restart]    with --restart: then wait (up to 20 s) for the
//                          daemon to go away and come back, and read the
//                          users again once the session is restored
#include <chrono>
#include <cstdio>
#include <cstring>

#include <ctel_session.hpp>

namespace {

using namespace std::chrono_literals;
using ctel::Status;
using ctel::StatusName;

// The users, printed when the answer comes.
void ListUsers(ctel::Session &session, bool &failed) {
    session.UserListReq([&failed](ctel::Outcome<ctel::answer::UserListReq> o) {
        auto *r = o.record();
        if (r == nullptr) {
            std::fprintf(stderr, "no user list: %s\n", StatusName(o.status()));
            failed = true;
            return;
        }
        auto &[count, users] = *r;
        std::printf("%u users\n", count);
        for (const ctel_UserEntry &u : ctel::Entries(users, count))
            std::printf("  %u %s\n", u.id, u.name != nullptr ? u.name : "(no name)");
    });
}

}  // namespace

int main(int argc, char **argv) {
    const bool restart = argc > 1 && std::strcmp(argv[1], "--restart") == 0;
    bool failed = false, restored = false;

    ctel::Session::Options options;
    options.appId = 1;
    options.timeout = 2000ms;  // for requests that name none
    // The session registers again by itself; then the application reads
    // back what it shows.
    options.onRestored = [&restored] { restored = true; };
    options.onRegistrationRefused = [&failed](uint16_t code) {
        std::fprintf(stderr, "telmux refused to register again (code %u)\n", code);
        failed = true;
    };
    // What no request waits for still reaches the handlers.
    ctel::Handlers handlers;
    handlers.OnClosed = [](int32_t why, int32_t) {
        std::printf("telmux closed the connection (reason %d)\n", why);
    };
    ctel::Session session(options, std::move(handlers));

    if (session.Open() < 0) {
        std::fprintf(stderr, "cannot reach telmux\n");
        return 1;
    }
    session.RegisterReq(1, 1, [&failed](ctel::Outcome<ctel::answer::RegisterReq> o) {
        if (o.status() != Status::answered) {
            std::fprintf(stderr, "not registered: %s (code %u)\n", StatusName(o.status()),
                         o.refusal());
            failed = true;
            return;
        }
        std::printf("registered as user 1\n");
    });
    ListUsers(session, failed);
    session.List_InfoReq(1,
                         [](ctel::Outcome<ctel::answer::List_InfoReq> o) {
                             if (auto *r = o.record())
                                 std::printf("missed calls: %u entries\n", std::get<2>(*r));
                             else
                                 std::printf("missed calls: %s\n", StatusName(o.status()));
                         },
                         {.timeout = 500ms});
    // The simulator does not answer the removal of an entry it does not
    // have: that request times out.
    session.List_RemoveReq(
        0, 999,
        [](auto o) { std::printf("removing entry 999 of list 0: %s\n", StatusName(o.status())); },
        {.timeout = 300ms});
    // Given up before its answer came: it completes as cancelled, and its
    // answer, when it comes, is dropped.
    const ctel::Request entry = session.List_EntryReq(
        1, 0, [](auto o) { std::printf("entry 0 of list 1: %s\n", StatusName(o.status())); });
    session.Cancel(entry);
    // The daemon's answer reports a failure: refused, with its code.
    session.UserGetNameReq(99, [](ctel::Outcome<ctel::answer::UserGetNameReq> o) {
        std::printf("user 99: %s (code %u)\n", StatusName(o.status()), o.refusal());
    });

    // The session's own loop: each round waits at most until the session
    // next needs to run (a timeout, a reconnect).
    while (session.pending() > 0) session.Run(-1);

    if (restart && !failed) {
        std::printf("waiting for a restart\n");
        std::fflush(stdout);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!restored && !failed && std::chrono::steady_clock::now() < end) session.Run(1000);
        if (!restored) {
            std::fprintf(stderr, "telmux did not come back\n");
            return 1;
        }
        std::printf("restored\n");
        ListUsers(session, failed);
        while (session.pending() > 0) session.Run(-1);
    }
    return failed ? 1 : 0;
}
