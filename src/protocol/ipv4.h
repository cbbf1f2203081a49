// IPv4 address text, the one parser for every layer: four decimal numbers
// 0-255 of one to three digits each, separated by dots, nothing else (no
// spaces, no hex, no short forms such as "10.1"). Leading zeros are decimal
// ("010" is 10), never octal. Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/bytes.h"

namespace orb::proto {

std::optional<Ipv4> ParseIpv4Text(std::string_view text);

// The address as a number, first octet highest (10.0.0.1 is 0x0A000001).
inline std::uint32_t Ipv4Value(const Ipv4& ip) {
    return std::uint32_t{ip[0]} << 24 | std::uint32_t{ip[1]} << 16 | std::uint32_t{ip[2]} << 8 | ip[3];
}

}  // namespace orb::proto
