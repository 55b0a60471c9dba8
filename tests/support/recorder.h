// A handler table that turns every handler call into one line of text.
//
// Every slot is set. Handlers that receive data return `keep`; kept data is
// freed by the recorder when it is destroyed, with the matching ctel_Free*
// function, so both ownership paths run under LeakSanitizer.
//
// Line formats (strings as "text" with \xNN escapes, or null):
//   OnUserCreate <id> <code> <name>          OnUserList <count> [{id name} ...] slots=<n>
//   OnCallInfo <b0> <b1> <code> <call> <call> <text>
//   call:  {callId kind tag param1 param2 shortText longText}
//   time:  {day month year hour minute span extra1 extra2}
//   data:  <hex bytes> or null
//   msns:  ["..." ...] or null; a number's leading byte shows even when NUL
// See recorder.cpp for each slot's line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ctel.h"

namespace libctel::test {

class Recorder {
public:
    explicit Recorder(int keepResult = 0);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    const ctel_Handlers *Table() const { return &table_; }
    ctel_Handlers &MutableTable() { return table_; }
    void *Context() { return this; }

    // The result handlers that receive data return (non-zero: keep it).
    int keep;
    std::vector<std::string> lines;
    // Called after each recorded line (e.g. to close the client mid-pass).
    std::function<void(const std::string &line)> after;

    // The lines so far, joined with '\n', and cleared.
    std::string Take();

    // Internal: record a line and remember how to free kept data.
    void Add(std::string line);
    void OnKeep(std::function<void()> release);

    // With trackLeft set, the blocks handed to handlers that returned 0,
    // which the library must free (buffer records aside: their stand-in
    // frees them).
    bool trackLeft = false;
    std::vector<const void *> leftToLibrary;

private:
    ctel_Handlers table_{};
    std::vector<std::function<void()>> kept_;
};

// Formatting helpers, also handy in test expectations.
std::string Quote(const char *s);
std::string Describe(const ctel_CallInfo *call);
std::string Describe(const ctel_CallTime *time);

}  // namespace libctel::test
