// ctel.hpp and ctel_session.hpp in a program built without exceptions and
// RTTI, as device applications may be: this must compile with every
// trampoline in use, and with the session's requests of every kind of
// answer (one frame, several, none; owned, lent and kept records).
#include "ctel_session.hpp"

int CountUsers(uint32_t appId) {
    int users = -1;
    ctel::Handlers h;
    h.OnUserList = [&users](uint16_t count, ctel::UniqueUserArray) { users = count; };
    h.OnMailAccounts = [](std::vector<ctel::UniqueMailAccount>) {};
    h.OnClosed = [&users](int32_t, int32_t) { users = -2; };
    ctel::Client client(h);
    if (client.Connect(appId) < 0 || client.UserListReq() < 0) return -1;
    while (users == -1 && client.Run(1000) > 0) {
    }
    return users;
}

int SessionOutcomes(uint32_t appId) {
    int done = 0;
    ctel::Session::Options options;
    options.appId = appId;
    ctel::Session session(options);
    if (session.Open() < 0) return -1;
    session.UserListReq([&done](ctel::Outcome<ctel::answer::UserListReq> o) {
        done += o.status() == ctel::Status::answered ? 1 : 0;
    });
    session.AlarmClock_ReadReq([&done](auto o) { done += o.record() != nullptr ? 1 : 0; });
    session.TAM_SendReq(6, 0, [&done](auto o) { done += o.record() ? 1 : 0; });
    session.List_ClearReq(1, [&done](auto) { ++done; });
    while (session.pending() > 0) session.Run(-1);
    return done;
}
