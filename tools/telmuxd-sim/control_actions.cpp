// What the control commands make happen: what the far end, the answering
// machine and the other users of the device do on their own.
#include "common/counted.h"
#include "control_commands.h"
#include "sim.h"

namespace sim {
namespace action {
// The call rings on the application's line: every registered connection of
// the application gets the connect indication (18) and the line's calls
// (20); one that registers later while it rings gets them too.
std::string Ring(Sim &sim, const std::string &number, const std::string &name, unsigned app) {
    std::vector<Call> &calls = sim.Calls(app);
    if (calls.size() >= Sim::kMaxCalls)
        return "error application " + std::to_string(app) + " has no free call";
    const uint8_t id = sim.NewCallId();
    if (id == kNoCallId) return "error no free call id";
    Call c;
    c.id = id;
    c.state = CallState::kAlerting;
    c.number = number;
    c.name = name.empty() ? NameOf(sim.state(), number) : name;
    c.incoming = true;
    calls.push_back(c);
    std::size_t told = 0;
    for (const auto &[connId, s] : sim.sessions()) {
        if (!s.registered || s.line() != app) continue;
        sim.SendTo(connId, ConnectIndFrame(c, s.endpoint));
        sim.SendTo(connId, CallInfoFrame(calls, s.endpoint));
        ++told;
    }
    sim.log().Info("control: call " + std::to_string(id) + " from " + number + " rings for app " +
                   std::to_string(app) + " (" + libctel::Counted(told, "connection") + ")");
    return "ok " + std::to_string(id);
}

// The far end hangs up; a call that was still ringing is a missed call.
std::string RemoteHangup(Sim &sim, unsigned callId) {
    LineKey line = 0;
    std::size_t index = 0;
    if (!sim.FindCall(static_cast<uint8_t>(callId), line, index))
        return "error no call " + std::to_string(callId);
    std::vector<Call> &calls = sim.Calls(line);
    const Call gone = calls[index];
    calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(index));
    for (Call &c : calls) c.conference = false;
    sim.CallsChanged(line, progress::kReleased);
    if (gone.incoming && gone.state == CallState::kAlerting)
        RecordCall(sim, 1, gone.number, gone.name);
    sim.log().Info("control: the far end of call " + std::to_string(callId) + " hung up");
    return "ok";
}

// A caller left a message: the machine's status (98) goes to everyone.
std::string Message(Sim &sim, const std::string &from, unsigned seconds) {
    Tam &t = sim.state().tam;
    if (t.messages.size() >= Tam::kMaxMessages) return "error the answering machine is full";
    TamMessage m;
    m.id = t.TakeMessageId();
    m.caller = from;
    m.time = CallTimeNow();
    m.time.span = static_cast<uint16_t>(seconds);
    m.fresh = true;
    t.messages.push_back(m);
    sim.SendAll(TamStatusFrame(t));
    return "ok " + std::to_string(m.id);
}

std::string Missed(Sim &sim, const std::string &number, const std::string &name) {
    RecordCall(sim, 1, number, name.empty() ? NameOf(sim.state(), number) : name);
    return "ok";
}

std::string UserAdd(Sim &sim, const std::string &name, unsigned app) {
    const User *u = sim.state().AddUser(name, static_cast<uint8_t>(app));
    if (u == nullptr) return "error no room for another user";
    sim.SendSameApp(u->app, 0, UserCreatedNotice(*u));
    return "ok " + std::to_string(u->id);
}

std::string UserRemove(Sim &sim, unsigned userId) {
    const auto app = sim.state().RemoveUser(static_cast<uint16_t>(userId));
    if (!app) return "error no user " + std::to_string(userId);
    sim.SendSameApp(*app, 0, UserRemovedNotice(static_cast<uint16_t>(userId), *app));
    return "ok";
}

}  // namespace action
}  // namespace sim
