// The state as JSON: `state --json` on the control socket writes it, and
// --data FILE reads the same shape as the simulator's starting state
// (README.md describes it). Texts are UTF-8 in JSON and Latin-1 on the wire.
#pragma once

#include <string>

#include "state.h"

namespace sim {

// One line of JSON.
std::string StateJson(const State &s);
// Reads a state file; throws SetupError naming the file and the fault.
// Fields left out keep the value of an empty state.
State LoadState(const std::string &path);

}  // namespace sim
