// Where a request to targets goes from one adapter: targets on the adapter's
// own segment by its broadcast (no neighbour lookups to stall on), the rest
// by unicast; and which targets lie behind a router.
#include <gtest/gtest.h>

#include "net/sweep_plan.h"
#include "net/targets.h"
#include "protocol/ipv4.h"

namespace orb::test {
namespace {

constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;

net::Adapter AdapterAt(const char* ip, int prefix) {
    net::Adapter a;
    a.name = "eth0";
    a.ipv4 = ip;
    a.prefix = prefix;
    return a;
}

std::uint32_t Host(const char* text) { return proto::Ipv4Value(*proto::ParseIpv4Text(text)); }

struct PlanCase {
    const char* name;
    const char* ip;
    int prefix;
    std::vector<const char*> targets;
    bool broadcast;
    std::vector<const char*> unicast;  // after the broadcast, in order
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class SweepPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SweepPlanTable, OnSegmentByBroadcastTheRestByUnicast) {
    const PlanCase& c = GetParam();
    std::vector<std::uint32_t> targets;
    for (const char* t : c.targets) targets.push_back(Host(t));
    const net::SweepPlan plan = net::PlanSweep(AdapterAt(c.ip, c.prefix), targets, kBroadcast);
    std::vector<std::uint32_t> expected;
    if (c.broadcast) expected.push_back(kBroadcast);
    for (const char* u : c.unicast) expected.push_back(net::NetworkOrder(Host(u)));
    EXPECT_EQ(plan.broadcast, c.broadcast);
    EXPECT_EQ(plan.destinations, expected);

    // What is not on the segment is what doctor judges by its route.
    std::vector<std::uint32_t> off;
    for (const char* u : c.unicast) off.push_back(Host(u));
    EXPECT_EQ(net::OffSegment(AdapterAt(c.ip, c.prefix), targets), off);
}

INSTANTIATE_TEST_SUITE_P(
    Net, SweepPlanTable,
    ::testing::Values(
        PlanCase{"AllOnSegment", "10.213.0.1", 24, {"10.213.0.7", "10.213.0.255", "10.213.0.1"}, true, {}},
        PlanCase{"AllRouted", "10.213.0.1", 24, {"10.213.3.1", "10.213.3.2"}, false, {"10.213.3.1", "10.213.3.2"}},
        PlanCase{"MixedKeepsTheRoutedOrder",
                 "10.213.0.1",
                 20,
                 {"10.213.16.5", "10.213.15.9", "10.213.0.3"},
                 true,
                 {"10.213.16.5"}},
        // No segment to broadcast on: every target by unicast.
        PlanCase{"Loopback", "127.0.0.1", 8, {"127.0.0.2"}, false, {"127.0.0.2"}},
        PlanCase{"PrefixUnknown", "10.213.0.1", -1, {"10.213.0.7"}, false, {"10.213.0.7"}},
        PlanCase{"PointToPoint", "10.213.0.1", 31, {"10.213.0.0"}, false, {"10.213.0.0"}},
        PlanCase{"NoTargets", "10.213.0.1", 24, {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orb::test
