// Decoder tables: a frame is decoded as a read pass would decode it, with a
// probe frame behind it whose line shows whether the pass went on; and
// allocation sweeps over one frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hex.h"
#include "memory_client.h"

namespace libctel::test {

// A type-131 notice: "OnEvent131" when the pass reaches it.
inline constexpr const char kProbeFrame[] = "04 00 83 80";
inline constexpr const char kProbeLine[] = "OnEvent131";

// One row of a decoder table.
struct DecodeCase {
    std::string name;    // test name suffix
    std::string frame;   // hex, header included
    std::string expect;  // the frame's lines joined with '\n'; "" for none
    bool endsPass = false;
};

void PrintTo(const DecodeCase &c, std::ostream *os);

// A row run with the handlers returning keep (0: the library frees owned
// data, 1: the handler keeps it); named <row>_keep<keep>.
using KeepCase = std::tuple<DecodeCase, int>;
std::string KeepCaseName(const ::testing::TestParamInfo<KeepCase> &info);

// One frame of an allocation sweep (SweepDecode).
struct SweepCase {
    std::string name;
    std::string frame;                 // hex, header included
    std::string success;               // the frame's lines when nothing fails
    std::vector<std::string> allowed;  // whole outputs of failing runs, probe included
    bool nullFallback = false;         // strings may also come out null
};

void PrintTo(const SweepCase &c, std::ostream *os);

using KeepSweep = std::tuple<SweepCase, int>;
std::string KeepSweepName(const ::testing::TestParamInfo<KeepSweep> &info);

// Decodes frame and then the probe as one pass; returns the lines.
std::string DecodeWithProbe(MemoryClient &m, const std::string &frameHex);
// What a case gives with the probe: its lines, then the probe's line unless
// the pass ended.
std::string WithProbe(const std::string &lines, bool endsPass);

// Whether actual is expected with some of its quoted strings handed on as
// null, as a decoder does when a string cannot be copied.
bool IsNullFallback(const std::string &expected, const std::string &actual);

// Runs frameHex (with the probe) with allocation 1, 2, ... of the library
// failing until a run sees no failure. Each failing run must give one of
// `allowed` (whole outputs, probe included) or, when nullFallback is set,
// `success` with some of its strings handed on as null. The final run must
// give `success`. Returns the number of allocations the frame needs.
long SweepDecode(int keep, const std::string &frameHex, const std::string &success,
                 const std::vector<std::string> &allowed, bool nullFallback = false);
// SweepDecode of one case; its success line is followed by the probe.
long SweepDecode(int keep, const SweepCase &c);

}  // namespace libctel::test
