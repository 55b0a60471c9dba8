// A request's answer as ctel::Session hands it over (a record: each frame
// a tuple of the arguments of its slot's ctel::Handlers callable) back
// through the callables that print it, so that an answer prints as any
// other event does.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "ctel_session.hpp"

namespace cli {

template <class F, class Frame>
struct Applicable : std::false_type {};
template <class F, class... A>
struct Applicable<F, std::tuple<A...>> : std::is_invocable<const F &, A &&...> {};

// Hands a frame to a callable that takes it.
template <class C, class Frame>
void ApplyFrame(const C &callable, Frame &&frame) {
    if constexpr (Applicable<C, std::remove_cvref_t<Frame>>::value)
        if (callable) std::apply(callable, std::forward<Frame>(frame));
}

// Hands one frame to the callable of its slot in handlers; the frame is
// moved from.
template <class Frame>
void ReplayFrame(const ctel::Handlers &handlers, std::size_t slot, Frame &&frame) {
#define CTEL_SLOT(index, member, name, shape, parameters)        \
    if (slot == (index)) {                                       \
        ApplyFrame(handlers.member, std::forward<Frame>(frame)); \
        return;                                                  \
    }
#include "ctel_messages.def"
}

template <class R>
struct IsFrames : std::false_type {};
template <class Last, class... Parts>
struct IsFrames<ctel::Frames<Last, Parts...>> : std::true_type {};

// Calls f with every frame of a record, in the order the frames came.
template <class R, class F>
void ForEachFrame(R &record, F &&f) {
    if constexpr (IsFrames<R>::value) {
        for (auto &part : record.parts) std::visit([&](auto &frame) { f(frame); }, part);
        if (record.last) f(*record.last);
    } else if constexpr (std::tuple_size_v<R> > 0) {
        f(record);
    }
}

}  // namespace cli
