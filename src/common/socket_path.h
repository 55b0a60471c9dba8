// The length limit of a local stream socket's path, and the message that
// names it, for every tool that opens or listens on one.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace libctel {

// The longest path a local socket takes: sun_path less its closing zero
// (107 bytes on Linux).
inline constexpr std::size_t kSocketPathMax = sizeof(sockaddr_un{}.sun_path) - 1;

inline bool SocketPathTooLong(std::string_view path) { return path.size() > kSocketPathMax; }

// "socket path '...' is 131 bytes long, more than the 107 a local socket takes"
inline std::string SocketPathTooLongText(std::string_view path) {
    return "socket path '" + std::string(path) + "' is " + std::to_string(path.size()) +
           " bytes long, more than the " + std::to_string(kSocketPathMax) + " a local socket takes";
}

}  // namespace libctel
