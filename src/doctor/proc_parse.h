// Readers for the Linux /proc texts doctor looks at. Pure functions over
// text, so tests feed them canned lines; the files are read elsewhere
// (system_probe.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::doctor {

struct UdpSocketEntry {
    std::string localAddress;  // "0.0.0.0", "10.213.0.2"; IPv6 entries as their 32 hex digits
    std::uint16_t localPort = 0;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
};

// /proc/net/udp or /proc/net/udp6: the header line is skipped, lines that
// do not parse are skipped too (the file is the kernel's; a torn read must
// not stop the check).
std::vector<UdpSocketEntry> ParseProcNetUdp(std::string_view text);

// The inode of a /proc/PID/fd link to a socket: "socket:[12345]" -> 12345.
std::optional<std::uint64_t> ParseSocketLink(std::string_view link);

// A number file like /proc/sys/net/core/rmem_max ("212992\n").
std::optional<std::uint64_t> ParseNumberFile(std::string_view text);

// /proc/PID/comm without its line end.
std::string ParseComm(std::string_view text);

}  // namespace orb::doctor
