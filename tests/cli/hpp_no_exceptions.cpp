// ctel.hpp in a program built without exceptions and RTTI, as device
// applications may be: this must compile with every trampoline in use.
#include "ctel.hpp"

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
