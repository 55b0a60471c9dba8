// The state as JSON: `state --json` on the control socket writes it, and
// --data FILE reads the same shape as the simulator's starting state
// (README.md describes it). Texts are UTF-8 in JSON and Latin-1 on the wire.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "state.h"

namespace sim {

// A data file above this is refused before it is parsed; the largest state
// the simulator holds is about 2 MiB of JSON.
inline constexpr std::size_t kMaxDataFile = 4 * 1024 * 1024;
// Arrays and objects nested deeper than this are refused before parsing;
// the state's own shape is 5 deep.
inline constexpr std::size_t kMaxDataDepth = 8;

// One line of JSON.
std::string StateJson(const State &s);
// Checks a state file's text against every limit of the wire and of the
// simulator; throws SetupError naming the file (name), the JSON path of the
// fault and the reason. Fields left out keep the value of an empty state.
State ParseState(std::string_view text, const std::string &name);
// Reads a regular file of at most kMaxDataFile bytes and parses it.
State LoadState(const std::string &path);

}  // namespace sim
