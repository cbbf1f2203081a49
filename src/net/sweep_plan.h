// Where a request to targets goes from one adapter. Targets on the adapter's
// own segment need no unicast: a neighbour that answers no ARP holds each
// datagram sent to it for seconds, so a range on the segment (most of whose
// addresses are free) would stall the sweep, and the segment's modules all
// hear the broadcast anyway. They are reached by one broadcast instead; the
// rest (behind a router: the gateway answers ARP) go by unicast.
// Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <vector>

#include "net/adapters.h"

namespace orb::net {

struct SweepPlan {
    // Network byte order, as a Link's destinations hold them: the broadcast
    // first when any target is on the segment, then the other targets.
    std::vector<std::uint32_t> destinations;
    // True when the broadcast stands for targets: then only modules whose
    // address is one of the targets answered as targets.
    bool broadcast = false;
};

// On the segment: the adapter's network (its address and prefix, from /8 to
// /30). A loopback adapter, or one whose prefix is unknown, has no segment to
// broadcast on: every target goes by unicast. `targets` in host order;
// `broadcast` in network order (the link's own broadcast destination).
SweepPlan PlanSweep(const Adapter& adapter, const std::vector<std::uint32_t>& targets, std::uint32_t broadcast);

// Whether the adapter's segment holds `address` (host order), as PlanSweep
// decides it.
bool OnSegment(const Adapter& adapter, std::uint32_t address);
// The targets (host order) that are not on the adapter's segment: reached
// through a router, where a module's address belongs to another network.
std::vector<std::uint32_t> OffSegment(const Adapter& adapter, const std::vector<std::uint32_t>& targets);

}  // namespace orb::net
