#include "sim.h"

#include <algorithm>

namespace sim {

void Context::Reply(Bytes frame) { sim.SendTo(session.id, std::move(frame)); }

Sim::Sim(Transport &transport, const Log &log, State state)
    : transport_(transport), log_(log), state_(std::move(state)) {
    AddUserHandlers(handlers_);
    AddCallHandlers(handlers_);
    AddListHandlers(handlers_);
    AddSettingHandlers(handlers_);
    AddTamHandlers(handlers_);
}

void Sim::OnOpen(ConnId id) { sessions_[id].id = id; }

void Sim::OnClose(ConnId id) { sessions_.erase(id); }

void Sim::OnFrame(ConnId id, std::span<const uint8_t> frame) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    const uint8_t type = frame[2], cls = frame[3];
    auto bad = [&](const std::string &why) {
        const std::size_t shown = std::min<std::size_t>(frame.size(), 64);
        log_.Info("conn " + std::to_string(id) + ": bad request " + MessageName(type) + " (type " +
                  std::to_string(type) + ", " + std::to_string(frame.size()) + " bytes): " + why +
                  ": " + Hex(frame.first(shown)) + (shown < frame.size() ? " ..." : ""));
    };
    if (cls != kClassRequest) {
        bad("class " + std::to_string(cls) + " instead of 0");
        return;
    }
    const Handler h = handlers_[type];
    if (h == nullptr) {
        bad("unknown type");
        return;
    }
    Reader r(frame.subspan(kHeaderSize));
    Context ctx{*this, state_, it->second, type};
    try {
        h(ctx, r);
    } catch (const BadRequest &e) {
        bad(e.what());
    } catch (const std::exception &e) {
        log_.Info("conn " + std::to_string(id) + ": cannot answer " + MessageName(type) + ": " +
                  e.what());
    }
}

void Sim::SendTo(ConnId id, Bytes frame) { transport_.Send(id, std::move(frame)); }

void Sim::SendAll(const Bytes &frame) {
    for (auto &[id, s] : sessions_) transport_.Send(id, frame);
}

void Sim::SendSameApp(uint8_t app, ConnId except, const Bytes &frame) {
    for (auto &[id, s] : sessions_)
        if (id != except && s.app == app) transport_.Send(id, frame);
}

uint8_t Sim::NewCallId() {
    auto used = [this](uint8_t cand) {
        for (auto &[id, s] : sessions_)
            for (const Call &c : s.calls)
                if (c.id == cand) return true;
        return false;
    };
    // Ids 1 to 254; 0xff means "no call" on the wire. At most two calls per
    // connection keep a free id in reach for any sane number of clients.
    for (int tries = 0; tries < 254; ++tries) {
        lastCallId_ = static_cast<uint8_t>(lastCallId_ % 254 + 1);
        if (!used(lastCallId_)) return lastCallId_;
    }
    return kNoCallId;
}

}  // namespace sim
