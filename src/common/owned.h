// RAII owners for heap data handed to handlers.
//
// A decoder keeps everything it builds in these owners; when a handler
// returns non-zero the owners are released into the handler's hands,
// otherwise KeepIf gives their blocks back to the client's cache (or they
// free their data as they go out of scope, on the error paths).
#pragma once

#include <memory>

#include "client/block_cache.h"
#include "client/primitives.h"
#include "ctel.h"

namespace libctel {

struct FreeDeleter {
    void operator()(void *block) const noexcept { FreeIfSet(block); }
};

template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;
using OwnedStr = std::unique_ptr<char, FreeDeleter>;

// Deleter that calls one of the library's ctel_Free* functions.
template <auto FreeFn>
struct FnDeleter {
    template <class T>
    void operator()(T *p) const noexcept {
        FreeFn(p);
    }
};

template <class T, auto FreeFn>
using OwnedBy = std::unique_ptr<T, FnDeleter<FreeFn>>;

using OwnedCall = OwnedBy<ctel_CallInfo, ctel_FreeCallInfo>;

// Giving an owner's data back to the cache. Strings and records come from
// the cache (ReadCountedString, CopyName20, NewZeroed); any other owner
// frees its data.
inline void GiveBack(BlockCache &cache, OwnedStr &s) noexcept { cache.GiveBackString(s.release()); }
template <class T>
inline void GiveBack(BlockCache &cache, Owned<T> &record) noexcept {
    cache.GiveBack(record.release(), sizeof(T));
}
// Out of line: three decoders give back two records each.
[[gnu::noinline]] inline void GiveBack(BlockCache &cache, OwnedCall &call) noexcept {
    if (call == nullptr) return;
    cache.GiveBackString(call->shortText);
    cache.GiveBackString(call->longText);
    cache.GiveBack(call.release(), sizeof(ctel_CallInfo));
}
template <class O>
inline void GiveBack(BlockCache &, O &owner) noexcept {
    owner.reset();
}

// Hands the owners' data to the handler when it kept it (result non-zero),
// else gives it back.
template <class... O>
inline void KeepIf(BlockCache &cache, int handlerResult, O &...owners) noexcept {
    if (handlerResult != 0)
        (static_cast<void>(owners.release()), ...);
    else
        (GiveBack(cache, owners), ...);
}

}  // namespace libctel
