// The host's network adapters, as the adapter selector lists them.
// Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orb::net {

struct Adapter {
    int number = 0;                             // from 1, in enumeration order; the selector's only link to it
    std::string description;                    // shown after "%d." in the selector
    std::string name;                           // interface name, used to pin the socket to it
    int ifindex = 0;                            // 0: unknown (no pinning, no arrival filter)
    std::vector<std::uint8_t> hardwareAddress;  // first byte first; empty when the link has none
    std::string ipv4;                           // the adapter's first IPv4 address, dotted decimal
    int prefix = -1;                            // length of that address's network prefix; -1 unknown
};

// Linux: getifaddrs; interfaces that are up, not loopback and hold an IPv4
// address, in ifindex order, numbered from 1, each with its prefix. With
// includeLoopback the loopback interfaces that are up follow them (only test
// hooks want those: their modules live there). An empty list when the
// platform cannot tell (the caller then stores nothing).
std::vector<Adapter> EnumerateAdapters(bool includeLoopback = false);

// "00:1a:2b:3c:4d:5e", or "" for an interface without a hardware address.
// Inline: the platforms' enumerations live in files of their own.
inline std::string FormatHardwareAddress(const std::vector<std::uint8_t>& address) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : address) {
        if (!out.empty()) out += ':';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace orb::net
