// RAII owners for heap data handed to handlers.
//
// A decoder keeps everything it builds in these owners; when a handler
// returns non-zero the owners are released into the handler's hands,
// otherwise they free their data as they go out of scope.
#pragma once

#include <memory>

#include "client/primitives.h"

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

// Hands the owners' data to the handler when it kept it (result non-zero).
template <class... O>
inline void KeepIf(int handlerResult, O &...owners) noexcept {
    if (handlerResult != 0) (static_cast<void>(owners.release()), ...);
}

}  // namespace libctel
