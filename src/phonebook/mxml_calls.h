// Mini-XML's per-thread settings around the library's calls into it: no
// line wrapping (the stored form is one line) and no messages on stderr
// (the library writes no log; Mini-XML prints its errors there unless an
// error callback is set). Both go back to Mini-XML's defaults when the
// outermost scope ends: Mini-XML cannot report its current settings, so an
// application's own wrap margin or error callback is not kept.
#pragma once

namespace libctel {

class MxmlCalls {
public:
    MxmlCalls() noexcept;
    ~MxmlCalls();
    MxmlCalls(const MxmlCalls &) = delete;
    MxmlCalls &operator=(const MxmlCalls &) = delete;

    // Whether Mini-XML reported running out of memory since this scope
    // began: a load or save that failed then is no format error.
    bool OutOfMemory() const noexcept;
};

}  // namespace libctel
