// What the bridge's files share: how much moves at once and the chores of a
// descriptor. Only for the bridge's own sources.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace orb::serial::bridge_detail {

inline constexpr std::size_t kChunk = 16 * 1024;
inline constexpr std::size_t kDatagram = 1024;  // the modules forward at most this much per pack

inline std::string Errno(int e = errno) { return std::strerror(e); }

inline void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

inline void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace orb::serial::bridge_detail
