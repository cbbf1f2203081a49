// The serial data path's counterpart of the exchange's Tap: every piece of a
// port's data as it passes, with the connection it passed on, for whoever
// records it (the front end connects a capture's writer). The data path
// knows nothing of captures.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "net/exchange.h"
#include "protocol/bytes.h"

namespace orb::net {

// One connection of the serial data path, from this host's side: Sent goes
// host -> module, Received module -> host.
struct DataFlow {
    bool stream = true;  // TCP; false: UDP
    proto::Ipv4 hostIp{};
    std::uint16_t hostPort = 0;
    proto::Ipv4 moduleIp{};
    std::uint16_t modulePort = 0;
};

using DataTap = std::function<void(const DataFlow& flow, Direction, std::span<const std::uint8_t> bytes)>;

}  // namespace orb::net
