// phonebook: the local phone-book store; works without the daemon.
#include "commands.h"

namespace cli {

void AddPhoneBookCommands(CLI::App &, Selected &) {}

}  // namespace cli
