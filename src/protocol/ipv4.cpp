/*
 * Reads dotted IPv4 text in one pass, storing an octet at each dot and the last one after the
 * loop.
 */
#include "protocol/ipv4.h"

namespace orb::proto {

std::optional<Ipv4> ParseIpv4Text(std::string_view text) {
    Ipv4 ip{};
    std::size_t part = 0, digits = 0;
    unsigned value = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Checked at every digit, so value cannot overflow: "256" fails at its third digit,
            // "0001" at its fourth.
            if (++digits > 3 || value > 255) return std::nullopt;
        } else if (c == '.') {
            if (digits == 0 || part == 3) return std::nullopt;
            ip[part++] = static_cast<std::uint8_t>(value);
            value = 0;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || part != 3) return std::nullopt;
    ip[3] = static_cast<std::uint8_t>(value);
    return ip;
}

}  // namespace orb::proto
