// The test kit's control commands (faults, restart, requests, expect): the
// checks and runs of their rows in the command table (control_commands.cpp).
// The fault rows are named by two words ("fault drop"); their arguments
// start at words[2].
#pragma once

#include <string>

#include "control_commands.h"

namespace sim {

class Sim;

namespace kit {
std::string CheckDrop(const Words &w);
std::string Drop(Sim &sim, const Words &w);
std::string CheckDelay(const Words &w);
std::string Delay(Sim &sim, const Words &w);
std::string CheckDuplicate(const Words &w);
std::string Duplicate(Sim &sim, const Words &w);
std::string CheckCorrupt(const Words &w);
std::string Corrupt(Sim &sim, const Words &w);
std::string CheckStall(const Words &w);
std::string Stall(Sim &sim, const Words &w);
std::string Clear(Sim &sim, const Words &w);
std::string Faults(Sim &sim, const Words &w);
std::string CheckRestart(const Words &w);
std::string Restart(Sim &sim, const Words &w);
std::string CheckRequests(const Words &w);
std::string Requests(Sim &sim, const Words &w);
std::string CheckExpect(const Words &w);
std::string Expect(Sim &sim, const Words &w);
}  // namespace kit

}  // namespace sim
