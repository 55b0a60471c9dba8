/*
 * Keeps Mini-XML's wrap margin and error callback switched for as long as at least one MxmlCalls
 * scope is open on the thread, and notes allocation failures from the error messages.
 */
#include "mxml_calls.h"

#include <mxml.h>

#include <string_view>

namespace libctel {
namespace {

constexpr int kMxmlDefaultWrap = 72;

thread_local int depth = 0;
thread_local bool outOfMemory = false;

// Mini-XML's messages for a failed allocation begin with these words.
extern "C" void CatchMxmlError(const char *message) {
    const std::string_view m = message != nullptr ? message : "";
    if (m.starts_with("Unable to allocate") || m.starts_with("Unable to expand"))
        outOfMemory = true;
}

}  // namespace

MxmlCalls::MxmlCalls() noexcept {
    outOfMemory = false;
    // The test sees the old depth, so a nested scope leaves the settings alone.
    if (depth++ != 0) return;
    mxmlSetWrapMargin(0);
    mxmlSetErrorCallback(CatchMxmlError);
}

MxmlCalls::~MxmlCalls() {
    if (--depth != 0) return;
    mxmlSetWrapMargin(kMxmlDefaultWrap);
    mxmlSetErrorCallback(nullptr);
}

bool MxmlCalls::OutOfMemory() const noexcept { return outOfMemory; }

}  // namespace libctel
