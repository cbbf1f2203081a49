// What hangs on a simulated module's serial line: nothing that answers, a
// loopback plug, or a device fixed at its own framing that echoes what it
// receives. Pure: bytes from the network in, the bytes the module sends back
// out; no sockets, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/framing.h"

namespace orb::sim {

struct SerialDevice {
    enum class Kind { Silent, Loopback, Fixed };
    Kind kind = Kind::Loopback;
    proto::Framing framing;  // Fixed only: the device's own line settings

    friend bool operator==(const SerialDevice&, const SerialDevice&) = default;
};

// "none" (nothing answers), "loopback", or a framing such as "9600 8N1" (a
// device fixed at it that echoes). nullopt for anything else.
std::optional<SerialDevice> ParseSerialDevice(std::string_view text);
std::string DescribeSerialDevice(const SerialDevice& d);

// What comes back to the network for `in` sent out of a port at `line`:
//  - Silent: nothing;
//  - Loopback: every byte, cut to the port's data bits (a 7-bit line drops
//    the top bit both ways);
//  - Fixed: the same when the port's framing equals the device's; otherwise
//    as many bytes, each changed (a deterministic function of both framings,
//    never the byte itself), the way a receiver at the wrong rate or parity
//    reads garbage.
std::vector<std::uint8_t> SerialEcho(const SerialDevice& device, const proto::Framing& line,
                                     std::span<const std::uint8_t> in);

}  // namespace orb::sim
