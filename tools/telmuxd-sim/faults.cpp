/*
 * Alters the frames sent while a chosen request is handled, and keeps the waits behind a restart's
 * pause or an expected request. OnFrame copies the matching fault into acting_ and passes the
 * request inward; the replies come back through Send during that call, which tells them from other
 * traffic. Held frames and waits are queued: TimeoutMs gives the time to the next one due and
 * OnTimer works them off. A command that must answer later adds a wait and returns an empty
 * string, and EndWait delivers the answer through the callback that Later stored.
 */
#include "faults.h"

#include <algorithm>
#include <cstdio>

#include "common/counted.h"
#include "protocol/messages.h"
#include "sim.h"

namespace sim {
namespace {

std::string Ms(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }

const char *DamageWord(Fault::Damage d) {
    switch (d) {
        case Fault::kClass: return "class";
        case Fault::kCut: return "cut";
        case Fault::kShort: break;
    }
    return "short";
}

// What a fault did to the replies of one request, for the log.
std::string Done(const Fault &f) {
    switch (f.kind) {
        case Fault::kDelay: return "held for " + Ms(f.delay) + " ms";
        case Fault::kDuplicate: return "sent twice";
        case Fault::kCorrupt:
            return f.damage == Fault::kShort   ? "sent cut below their minimum length"
                   : f.damage == Fault::kClass ? "sent with an unknown class"
                                               : "cut, and the connection closed";
        case Fault::kDrop: break;
    }
    return "not sent";
}

}  // namespace

std::string Fault::Text() const {
    // Indexed by kind, so the words must stay in the order of Fault::Kind.
    static constexpr const char *kWords[] = {"drop", "delay", "duplicate", "corrupt"};
    std::string out = std::string(kWords[kind]) + ' ' + request;
    if (kind == kDelay) out += ' ' + Ms(delay);
    if (kind == kCorrupt) out += std::string(" ") + DamageWord(damage);
    if (left) out += ' ' + std::to_string(*left);
    return out;
}

bool TestKit::Send(ConnId id, Bytes bytes) {
    // Both are set only while OnFrame runs the handler, so frames to other connections, or sent
    // from timers and commands, pass unchanged.
    if (!acting_ || asker_ != id) return out_.Send(id, std::move(bytes));
    ++acted_;
    Act(*acting_, id, std::move(bytes));
    // True even for a dropped or held frame, so the handler sees a successful send.
    return true;
}

void TestKit::Act(const Fault &f, ConnId id, Bytes bytes) {
    switch (f.kind) {
        case Fault::kDrop: return;
        case Fault::kDelay:
            // OnTimer sends a connection's held frames from the front only:
            // each waits for those held before it, whatever their delays.
            delayed_[id].push_back({Clock::now() + f.delay, std::move(bytes)});
            return;
        case Fault::kDuplicate:
            out_.Send(id, bytes);
            out_.Send(id, std::move(bytes));
            return;
        case Fault::kCorrupt: break;
    }
    // The cases below index the type at byte 2 and the class at byte 3, so a frame without a whole
    // header goes out as it is.
    if (bytes.size() < kHeaderSize) return (void)out_.Send(id, std::move(bytes));
    switch (f.damage) {
        case Fault::kShort: {
            // Cut to one byte below the event's minimum, the length field
            // saying so: a whole frame that is too short.
            const libctel::msg::Event *e = libctel::msg::EventOf(bytes[2]);
            // Only a minimum above the header leaves something to cut. With a minimum of 12, a
            // 30-byte frame becomes 11 bytes and its length field reads 11, low byte first.
            if (e != nullptr && e->minLength > kHeaderSize && bytes.size() >= e->minLength) {
                bytes.resize(e->minLength - 1u);
                bytes[0] = static_cast<uint8_t>(bytes.size());
                bytes[1] = 0;
            } else {
                log_.Info("fault: " + std::string(EventName(bytes[2])) +
                          " has no minimum length to cut below; sent unchanged");
            }
            out_.Send(id, std::move(bytes));
            return;
        }
        case Fault::kClass:
            bytes[3] = kUnknownClass;
            out_.Send(id, std::move(bytes));
            return;
        case Fault::kCut:
            // The length field keeps the old size: a 30-byte frame goes out as 15 bytes still
            // claiming 30.
            bytes.resize(bytes.size() / 2);
            out_.Send(id, std::move(bytes));
            out_.Close(id);
            return;
    }
}

void TestKit::OnFrame(ConnId id, std::span<const uint8_t> frame) {
    const uint8_t type = frame[2];
    // The fault set last for the type acts; COUNT counts its requests.
    for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {
        if (!it->types[type]) continue;
        // A copy, because the entry may be erased below before its replies come. It is taken
        // before the count goes down: with 2 left, the first request logs 2, the second logs 1 and
        // ends the fault.
        acting_ = *it;
        actingEnds_ = it->left && --*it->left == 0;
        if (actingEnds_) faults_.erase(std::next(it).base());
        break;
    }
    asker_ = id;
    acted_ = 0;
    in_->OnFrame(id, frame);
    asker_.reset();
    if (acting_) {
        log_.Info("fault " + acting_->Text() + ": " + libctel::Counted(acted_, "frame") +
                  " of conn " + std::to_string(id) + "'s " + MessageName(type) + " " +
                  Done(*acting_) + (actingEnds_ ? "; the fault is done" : ""));
        acting_.reset();
    }
    const auto &sessions = sim_->sessions();
    const auto s = sessions.find(id);
    log_requests_.Add(id, s == sessions.end() ? std::nullopt : s->second.app, frame);
    for (std::size_t i = 0; i < waits_.size();) {
        Wait &w = waits_[i];
        if (w.expect) {
            if (auto seen = log_requests_.Match(*w.expect)) {
                // EndWait erases entry i and the next wait moves into its place, so i stays and w
                // must not be used again.
                EndWait(i, "ok " + RequestLog::Describe(*seen));
                continue;
            }
        }
        ++i;
    }
}

void TestKit::OnClose(ConnId id) {
    delayed_.erase(id);
    stalls_.erase(id);
    log_requests_.Closed(id);
    in_->OnClose(id);
}

std::string TestKit::OnControl(std::string_view line) {
    std::string answer = in_->OnControl(line);
    // An empty answer means the command added a wait. The asker is captured now, while its command
    // is the current one.
    if (answer.empty())
        Later([this, to = out_.Asking()](const std::string &a) { out_.Answer(to, a); });
    return answer;
}

void TestKit::Later(Answered done) {
    // The newest wait is the one the command just added, so this must run before another is added.
    // A wait that already has a destination keeps it.
    if (!waits_.empty() && !waits_.back().done) waits_.back().done = std::move(done);
}

void TestKit::EndWait(std::size_t i, const std::string &answer) {
    // Taken out of the list before done runs, so the callback may change waits_ without touching
    // this one.
    Wait w = std::move(waits_[i]);
    waits_.erase(waits_.begin() + static_cast<std::ptrdiff_t>(i));
    if (w.done) w.done(answer);
}

int TestKit::TimeoutMs() {
    const auto now = Clock::now();
    int timeout = in_->TimeoutMs();
    auto until = [&](Clock::time_point t) {
        // Rounded up so as not to wake early: 0.4 ms left gives 1, not 0. A time already past
        // gives 0; 90 s gives 60000, and OnTimer then finds it not yet due.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
        const int left = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        if (timeout < 0 || left < timeout) timeout = left;
    };
    for (const auto &[id, held] : delayed_)
        if (!held.empty()) until(held.front().due);
    for (const Wait &w : waits_) until(w.deadline);
    return timeout;
}

void TestKit::OnTimer() {
    const auto now = Clock::now();
    // Frames leave in the order they were held: one due in 500 ms keeps back a later one due in
    // 100 ms, and both go in the same pass.
    for (auto &[id, held] : delayed_)
        while (!held.empty() && held.front().due <= now) {
            out_.Send(id, std::move(held.front().frame));
            held.pop_front();
        }
    for (std::size_t i = 0; i < waits_.size();) {
        const Wait &w = waits_[i];
        if (w.deadline > now) {
            ++i;
        } else if (w.expect) {
            EndWait(i, "error no " + w.expect->Text() + " within " + w.what + "; " +
                           log_requests_.CameInstead(w.expect->target));
        } else {
            EndWait(i, ListenAgain());
        }
    }
    in_->OnTimer();
}

std::string TestKit::SetFault(Fault f) {
    // One shared type removes the whole old fault: a new fault on type 10 ends one on types 9 and
    // 10, leaving 9 with none. So a type has at most one fault.
    std::erase_if(faults_, [&](const Fault &old) {
        const bool replaced = (old.types & f.types).any();
        if (replaced) log_.Info("fault " + old.Text() + ": replaced");
        return replaced;
    });
    log_.Info("fault " + f.Text() + ": set");
    faults_.push_back(std::move(f));
    return "ok";
}

std::string TestKit::Faults() const {
    std::string out = "ok";
    for (const Fault &f : faults_) out += (out.size() > 2 ? "; " : " ") + f.Text();
    const auto now = Clock::now();
    for (const auto &[id, until] : stalls_)
        if (until > now)
            out +=
                (out.size() > 2 ? "; " : " ") +
                ("stall conn:" + std::to_string(id) + ' ' +
                 std::to_string(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    return out;
}

std::string TestKit::ClearFaults() {
    for (const auto &[id, until] : stalls_) out_.StallReads(id, std::chrono::milliseconds(0));
    log_.Info("fault clear: " + libctel::Counted(faults_.size() + stalls_.size(), "fault") +
              " ended");
    // Frames already held in delayed_ are not touched; they still go out when due.
    faults_.clear();
    stalls_.clear();
    return "ok";
}

std::string TestKit::Stall(ConnId id, std::chrono::milliseconds ms) {
    if (!out_.StallReads(id, ms)) return "error no connection " + std::to_string(id);
    stalls_[id] = Clock::now() + ms;
    log_.Info("fault stall conn:" + std::to_string(id) + ' ' + Ms(ms) + ": set, nothing read for " +
              Ms(ms) + " ms");
    return "ok";
}

std::string TestKit::Restart(bool reset, std::chrono::milliseconds pause) {
    if (restarting_) return "error a restart is under way";
    restarting_ = true;
    log_.Info("restart: closing " + libctel::Counted(sim_->sessions().size(), "connection") +
              " and the listening socket; the state is " + (reset ? "reset" : "kept") +
              ", calls end");
    out_.StopListening();
    // A restarted daemon has no calls; what it stores stays unless reset.
    if (reset) {
        sim_->Reset();
    } else {
        // Copied before Reset and put back after it, so what State holds survives while the rest
        // of the simulator starts afresh.
        State kept = sim_->state();
        sim_->Reset();
        sim_->state() = std::move(kept);
    }
    if (pause.count() == 0) return ListenAgain();
    waits_.push_back({std::nullopt, Clock::now() + pause, Ms(pause) + " ms", {}});
    return {};
}

std::string TestKit::ListenAgain() {
    // Cleared before the attempt, so a failed Listen does not block the next restart command.
    restarting_ = false;
    if (const std::string e = out_.Listen(); !e.empty()) {
        log_.Info("restart: cannot listen again: " + e);
        return "error cannot listen again: " + e;
    }
    log_.Info("restart: listening again");
    return "ok";
}

std::string TestKit::Requests(const Target &t, bool json) const {
    if (json) return "ok " + log_requests_.Json(t);
    const std::string text = log_requests_.Text(t);
    return text.empty() ? "ok" : "ok " + text;
}

std::string TestKit::Expect(Expectation e, std::chrono::milliseconds within) {
    if (auto seen = log_requests_.Match(e)) return "ok " + RequestLog::Describe(*seen);
    if (within.count() == 0)
        return "error no " + e.Text() + "; " + log_requests_.CameInstead(e.target);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", static_cast<double>(within.count()) / 1000);
    waits_.push_back({std::move(e), Clock::now() + within, seconds, {}});
    return {};
}

}  // namespace sim
