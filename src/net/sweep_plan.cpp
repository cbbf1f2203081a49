/*
 * Splits targets by whether the adapter's own segment holds them, with OnSegment as the single
 * test behind both the plan and the off-segment list, so the two agree on each address.
 */
#include "net/sweep_plan.h"

#include "net/targets.h"
#include "protocol/ipv4.h"

namespace orb::net {

bool OnSegment(const Adapter& adapter, std::uint32_t address) {
    if (adapter.prefix < 8 || adapter.prefix > 30) return false;
    const auto ip = proto::ParseIpv4Text(adapter.ipv4);
    if (!ip || (*ip)[0] == 127) return false;
    const std::uint32_t own = proto::Ipv4Value(*ip);
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - adapter.prefix);
    return (address & mask) == (own & mask);
}

std::vector<std::uint32_t> OffSegment(const Adapter& adapter, const std::vector<std::uint32_t>& targets) {
    std::vector<std::uint32_t> off;
    for (std::uint32_t t : targets)
        if (!OnSegment(adapter, t)) off.push_back(t);
    return off;
}

SweepPlan PlanSweep(const Adapter& adapter, const std::vector<std::uint32_t>& targets, std::uint32_t broadcast) {
    SweepPlan plan;
    for (std::uint32_t t : targets) {
        if (OnSegment(adapter, t)) {
            plan.broadcast = true;
            continue;
        }
        plan.destinations.push_back(NetworkOrder(t));
    }
    if (plan.broadcast) plan.destinations.insert(plan.destinations.begin(), broadcast);
    return plan;
}

}  // namespace orb::net
