// telmuxd-sim ctl: the control socket's client, so no other tool is needed.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Exit statuses of ctl.
inline constexpr int kCtlOk = 0, kCtlError = 1, kCtlUsage = 2, kCtlNoSimulator = 3;

// Sends the words as one command line, or with none each line of stdin,
// and prints every answer; the status of the last answer (README.md).
int RunCtl(const std::string &controlPath, const std::vector<std::string> &words);

}  // namespace sim
