/*
 * Routes frames from application connections to request handlers and sends out what these produce.
 * OnFrame checks the header, looks the type up in the handler table and runs the handler as one
 * step; the frames it sends pass through Out, which holds them until the step has succeeded. Calls
 * are kept by line rather than by session, so a change is told to each session whose line()
 * matches. Registered moves a connection's private calls to its application's line.
 */
#include "sim.h"

#include <algorithm>

namespace sim {

void Context::Reply(Bytes frame) { sim.SendTo(session.id, std::move(frame)); }

std::vector<Call> &Context::Calls() { return sim.Calls(session.line()); }

// The copy into state_ must come before the move into initial_; the members are declared in that
// order, which is the order C++ initialises them in.
Sim::Sim(Transport &transport, const Log &log, State state)
    : transport_(transport), log_(log), state_(state), initial_(std::move(state)) {
    AddUserHandlers(handlers_);
    AddCallHandlers(handlers_);
    AddListHandlers(handlers_);
    AddSettingHandlers(handlers_);
    AddTamHandlers(handlers_);
}

void Sim::OnOpen(ConnId id) { sessions_[id].id = id; }

// The calls of the application stay; a private line ends with its
// connection.
void Sim::OnClose(ConnId id) {
    // Application bytes end at 0xff and private keys start at 0x100, so the second erase cannot
    // hit an application's line.
    sessions_.erase(id);
    lines_.erase(kPrivateLine + id);
}

void Sim::OnFrame(ConnId id, std::span<const uint8_t> frame) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    const uint8_t type = frame[2], cls = frame[3];
    auto bad = [&](const std::string &why) {
        const std::size_t shown = std::min<std::size_t>(frame.size(), 64);
        log_.Complain("bad requests from conn " + std::to_string(id),
                      "conn " + std::to_string(id) + ": bad request " + MessageName(type) +
                          " (type " + std::to_string(type) + ", " + std::to_string(frame.size()) +
                          " bytes): " + why + ": " + Hex(frame.first(shown)) +
                          (shown < frame.size() ? " ..." : ""));
    };
    if (cls != kClassRequest) {
        bad("class " + std::to_string(cls) + " instead of 0");
        return;
    }
    const Handling &h = handlers_[type];
    if (h.run == nullptr) {
        bad("unknown type");
        return;
    }
    const std::span<const uint8_t> payload = frame.subspan(kHeaderSize);
    Reader r(payload);
    Context ctx{*this, state_, it->second, type};
    // The one place where a request's failure becomes its answer.
    try {
        // When the handler throws, AllOrNothing replaces the whole sessions_ map, so ctx.session
        // and the iterator must not be used in the catch blocks; those work with id, payload and
        // h.
        AllOrNothing([&] { h.run(ctx, r); });
    } catch (const BadRequest &e) {
        bad(e.what());
    } catch (const std::exception &e) {
        std::string answered = "; nothing changed, no answer";
        if (h.failed != nullptr) {
            try {
                transport_.Send(id, h.failed(payload));
                answered = "; nothing changed, answered as failed";
            } catch (const std::exception &) {  // not even that could be built
            }
        }
        log_.Complain("failed requests from conn " + std::to_string(id),
                      "conn " + std::to_string(id) + ": cannot answer " + MessageName(type) + ": " +
                          e.what() + answered);
    }
}

void Sim::Out(ConnId id, Bytes frame) {
    if (held_)
        held_->emplace_back(id, std::move(frame));
    else
        transport_.Send(id, std::move(frame));
}

void Sim::SendTo(ConnId id, Bytes frame) { Out(id, std::move(frame)); }

void Sim::SendAll(const Bytes &frame) {
    for (auto &[id, s] : sessions_) Out(id, frame);
}

void Sim::SendSameApp(uint8_t app, ConnId except, const Bytes &frame) {
    for (auto &[id, s] : sessions_)
        if (id != except && s.app == app) Out(id, frame);
}

void Sim::SendLine(LineKey line, const Bytes &frame) {
    for (auto &[id, s] : sessions_)
        if (s.line() == line) Out(id, frame);
}

void Sim::CallsChanged(LineKey line, uint8_t progressValue) {
    const std::vector<Call> &calls = lines_[line];
    const Bytes progressFrame = ProgressFrame(progressValue);
    for (auto &[id, s] : sessions_) {
        if (s.line() != line) continue;
        // Built anew for each session because it carries that session's endpoint; the progress
        // frame is the same for all.
        Out(id, CallInfoFrame(calls, s.endpoint));
        Out(id, progressFrame);
    }
}

bool Sim::FindCall(uint8_t callId, LineKey &line, std::size_t &index) {
    for (auto &[key, calls] : lines_)
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].id == callId) {
                line = key;
                index = i;
                return true;
            }
    return false;
}

void Sim::Registered(Session &s, std::optional<uint8_t> oldApp) {
    s.registered = true;
    if (!anyRegistered_) {
        anyRegistered_ = true;
        if (firstRegistration_) firstRegistration_();
    }
    // std::map keeps references valid when another element is erased, so calls survives the erase
    // of the private line below.
    std::vector<Call> &calls = lines_[s.line()];
    if (!oldApp) {
        auto own = lines_.find(kPrivateLine + s.id);
        if (own != lines_.end()) {
            // The application's line takes calls up to kMaxCalls: with one call there and two
            // here, the first moves over and the second ends with the private line.
            for (Call &c : own->second)
                if (calls.size() < kMaxCalls) calls.push_back(std::move(c));
            lines_.erase(own);
        }
    }
    if (calls.empty()) return;
    for (const Call &c : calls)
        if (c.incoming && c.state == CallState::kAlerting)
            Out(s.id, ConnectIndFrame(c, s.endpoint));
    Out(s.id, CallInfoFrame(calls, s.endpoint));
}

void Sim::Reset() {
    // lastCallId_ is left alone, so ids after a reset continue from the last one given.
    state_ = initial_;
    lines_.clear();
    for (auto &[id, session] : sessions_) session.tam = {};
}

uint8_t Sim::NewCallId() {
    auto used = [this](uint8_t cand) {
        LineKey line;
        std::size_t index;
        return FindCall(cand, line, index);
    };
    // Ids 1 to 254; 0xff means "no call" on the wire. At most two calls per
    // line keep a free id in reach for any sane number of clients.
    for (int tries = 0; tries < 254; ++tries) {
        // Steps from 0 to 1, 253 to 254 and 254 back to 1, so 0 and 0xff never come up. Starting
        // after the last id given delays the reuse of an ended call's id.
        lastCallId_ = static_cast<uint8_t>(lastCallId_ % 254 + 1);
        if (!used(lastCallId_)) return lastCallId_;
    }
    return kNoCallId;
}

}  // namespace sim
