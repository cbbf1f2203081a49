// What the bridge's files share: how much moves at once and the words of an
// error. Only for the bridge's own sources.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace orb::serial::bridge_detail {

inline constexpr std::size_t kChunk = 16 * 1024;
inline constexpr std::size_t kDatagram = 1024;  // the modules forward at most this much per pack

inline std::string Errno(int e = errno) { return std::strerror(e); }

}  // namespace orb::serial::bridge_detail
