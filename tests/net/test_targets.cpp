// Targets behind a router: how an address, a range or a name is read and
// expanded, and a sweep through the exchange (unicast to each address,
// paced, its quiet period from the last datagram sent).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "net/adapter_choice.h"
#include "net/targets.h"
#include "protocol/frame.h"
#include "protocol/ipv4.h"
#include "sim/module.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint32_t Ip(const char* text) { return proto::Ipv4Value(*proto::ParseIpv4Text(text)); }

TEST(Targets, ParseAcceptsAddressesRangesAndNamesAndRefusesTheRestSayingWhy) {
    struct Case {
        const char* text;
        const char* network;  // nullptr: a name or refused
        int prefix;
        const char* name;
        const char* errorPart;  // nullptr: accepted
    };
    const Case cases[] = {
        {"10.20.0.7", "10.20.0.7", 32, "", nullptr},
        {"10.20.0.0/24", "10.20.0.0", 24, "", nullptr},
        {"10.20.0.77/28", "10.20.0.64", 28, "", nullptr},  // host bits masked off
        {"10.20.16.0/20", "10.20.16.0", 20, "", nullptr},  // the widest allowed
        {"10.20.0.4/31", "10.20.0.4", 31, "", nullptr},
        {"modules.site-b.example", nullptr, 32, "modules.site-b.example", nullptr},
        {"localhost", nullptr, 32, "localhost", nullptr},
        {"10.20.0.0/19", nullptr, 0, "", "at most /20"},
        {"0.0.0.0/0", nullptr, 0, "", "at most /20"},
        {"10.20.0.0/33", nullptr, 0, "", "from 20 to 32"},
        {"10.20.0.0/", nullptr, 0, "", "from 20 to 32"},
        {"10.20.0.0/2x", nullptr, 0, "", "from 20 to 32"},
        {"10.20.0.256", nullptr, 0, "", "no IPv4 address"},
        {"10.20.0", nullptr, 0, "", "no IPv4 address"},
        {"host/24", nullptr, 0, "", "no IPv4 address"},
        {"bad name!", nullptr, 0, "", "no address, range or host name"},
        {"a..b", nullptr, 0, "", "no address, range or host name"},
        {"", nullptr, 0, "", "empty target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = net::ParseTarget(c.text);
        if (c.errorPart) {
            ASSERT_FALSE(p.ok());
            EXPECT_EQ(p.error().kind, ErrorKind::Invalid);
            EXPECT_NE(p.error().message.find(c.errorPart), std::string::npos) << p.error().message;
            continue;
        }
        ASSERT_TRUE(p.ok()) << p.error().message;
        EXPECT_EQ(p->name, c.name);
        if (c.network) {
            EXPECT_EQ(net::Ipv4Text(p->network), c.network);
            EXPECT_EQ(p->prefix, c.prefix);
        }
    }
}

TEST(Targets, ARangeIsEveryHostAddressThenItsDirectedBroadcast) {
    struct Case {
        const char* text;
        std::size_t count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"10.1.2.3", 1, "10.1.2.3", "10.1.2.3"},
        {"10.1.2.4/31", 2, "10.1.2.4", "10.1.2.5"},      // two hosts, no broadcast
        {"10.1.2.0/30", 3, "10.1.2.1", "10.1.2.3"},      // .1 .2 and the broadcast .3
        {"10.1.2.16/28", 15, "10.1.2.17", "10.1.2.31"},  // 14 hosts + broadcast
        {"10.1.2.0/24", 255, "10.1.2.1", "10.1.2.255"},  // never the network address
        {"10.1.16.0/20", 4095, "10.1.16.1", "10.1.31.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = net::ParseTarget(c.text);
        ASSERT_TRUE(p.ok()) << p.error().message;
        const auto all = net::ExpandTarget(*p);
        ASSERT_EQ(all.size(), c.count);
        EXPECT_EQ(net::Ipv4Text(all.front()), c.first);
        EXPECT_EQ(net::Ipv4Text(all.back()), c.last);
        EXPECT_EQ(std::set<std::uint32_t>(all.begin(), all.end()).size(), all.size());
        if (p->prefix < 31) {
            EXPECT_EQ(std::count(all.begin(), all.end(), p->network), 0);
        }
    }
}

TEST(Targets, ResolvingKeepsOrderSendsToEachAddressOnceAndNamesAnUnknownHost) {
    const auto a = *net::ParseTarget("10.1.2.0/30");
    const auto b = *net::ParseTarget("10.1.2.2");  // already in the range
    const auto c = *net::ParseTarget("10.9.9.9");
    const auto r = net::ResolveTargets({a, b, c});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, (std::vector<std::uint32_t>{Ip("10.1.2.1"), Ip("10.1.2.2"), Ip("10.1.2.3"), Ip("10.9.9.9")}));

    const auto bad = net::ResolveTargets({*net::ParseTarget("no-such-host.invalid")});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::Invalid);
    EXPECT_NE(bad.error().message.find("\"no-such-host.invalid\" does not resolve"), std::string::npos)
        << bad.error().message;
}

#ifndef _WIN32
TEST(Targets, TheRoutingTableChoosesTheAdapterAndATargetNoAdapterReachesIsRefused) {
    EXPECT_EQ(net::RouteSource(Ip("127.0.0.9")), Ip("127.0.0.1"));
    const std::vector<net::Adapter> loopback{LoopbackAdapter()};
    const auto r = net::RouteTargets({*net::ParseTarget("127.0.0.8/30")}, loopback);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->count("lo"), 1u);
    EXPECT_EQ(r->at("lo").size(), 3u);

    net::Adapter elsewhere = LoopbackAdapter();
    elsewhere.name = "eth9";
    elsewhere.ipv4 = "192.0.2.1";  // not where the route to loopback leaves from
    const auto refused = net::RouteTargets({*net::ParseTarget("127.0.0.9")}, {elsewhere});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("reached from 127.0.0.1"), std::string::npos) << refused.error().message;
}

// The choice every front end makes (--target, a plan's, serve's): only the
// adapters the targets leave from, in the order offered; a refusal lists the
// adapters there are; no targets leave the choice empty (broadcast).
TEST(Targets, TheChoiceKeepsTheAdaptersTheTargetsLeaveFrom) {
    net::Adapter other = LoopbackAdapter();
    other.name = "eth9";
    other.ipv4 = "192.0.2.1";
    const std::vector<net::Adapter> offered{other, LoopbackAdapter()};
    const auto chosen = net::ChooseTargets(*net::ParseTargets(std::vector<std::string>{"127.0.0.9"}), offered);
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    ASSERT_EQ(chosen->adapters.size(), 1u);
    EXPECT_EQ(chosen->adapters[0].name, "lo");
    EXPECT_EQ(chosen->byAdapter.at("lo"), std::vector<std::uint32_t>{Ip("127.0.0.9")});

    const std::vector<net::Adapter> elsewhere{other};
    const auto refused = net::ChooseTargets({*net::ParseTarget("127.0.0.9")}, elsewhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("\nadapters:\n  eth9"), std::string::npos) << refused.error().message;

    EXPECT_FALSE(net::ParseTargets(std::vector<std::string>{"127.0.0.1", "10.0.0.0/8"}).ok());
    const auto none = net::ChooseTargets({}, offered);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->targets.empty() && none->adapters.empty());
}
#endif

// A sweep on loopback: the simulator listens on one of the swept addresses.
// Every address gets the request once, no faster than the pace, the module is
// heard, and the quiet period runs from the last datagram sent.
TEST(Targets, ASweepSendsToEachAddressPacedAndItsQuietStartsAfterTheLastDatagram) {
    const auto modules = sim::MakeModules(21, 2, 0);
    auto sim = StartLoopbackSim(modules);
    ASSERT_TRUE(sim);
    net::OpenedLink opened = net::OpenLink(LoopbackAdapter(), LoopbackConfig(sim->Port()));
    ASSERT_TRUE(opened.ok()) << opened.error;
    net::Link link = std::move(opened.link);
    const std::size_t count = 60;
    for (std::size_t i = 0; i < count - 1; ++i) link.destinations.push_back(net::NetworkOrder(Ip("127.0.1.1") + i));
    link.destinations.push_back(net::NetworkOrder(Ip("127.0.0.1")));  // the simulator, last
    link.pacePerSecond = 1000;

    std::vector<Clock::time_point> sent;
    net::Exchange exchange(link, 1);
    exchange.SetTap([&](net::Direction d, const proto::ConfigFrame&, std::size_t, std::uint32_t) {
        if (d == net::Direction::Sent) sent.push_back(Clock::now());
    });
    std::set<proto::Mac> heard;
    const auto quiet = 200ms;
    net::Transaction t;
    t.request = proto::BuildSearchRequest(proto::Generation::Current);
    t.hearsAll = true;
    t.quiet = quiet;
    t.handler = [&](const proto::ConfigFrame& reply) {
        if (reply.command() != proto::ReplyCode(proto::Command::Search)) return net::kKeepListening;
        heard.insert(reply.targetMac());
        return net::kHandled;
    };
    net::EndReason why = net::EndReason::Stopped;
    t.ended = [&](net::EndReason w, int) { why = w; };
    exchange.Add(std::move(t));
    exchange.Run();
    const auto end = Clock::now();

    EXPECT_EQ(why, net::EndReason::Silence);
    EXPECT_EQ(heard.size(), modules.size());
    ASSERT_EQ(sent.size(), count);
    // Paced: 59 intervals of 1 ms at the least (a lower bound only).
    EXPECT_GE(sent.back() - sent.front(), 55ms);
    // The answers came after the last datagram; the wait lasted a quiet
    // period after them, never less than one after the last send.
    EXPECT_GE(end - sent.back(), quiet);
}

// A read swept over many addresses stops sending once its module answered.
TEST(Targets, ASweptReadStopsSendingOnceItsModuleAnswered) {
    const auto modules = sim::MakeModules(22, 1, 0);
    auto sim = StartLoopbackSim(modules);
    ASSERT_TRUE(sim);
    net::OpenedLink opened = net::OpenLink(LoopbackAdapter(), LoopbackConfig(sim->Port()));
    ASSERT_TRUE(opened.ok()) << opened.error;
    net::Link link = std::move(opened.link);
    link.destinations.push_back(net::NetworkOrder(Ip("127.0.0.1")));  // the simulator, first
    for (std::size_t i = 0; i < 399; ++i) link.destinations.push_back(net::NetworkOrder(Ip("127.0.2.1") + i));
    link.pacePerSecond = 1000;
    std::size_t sent = 0;
    bool answered = false;
    net::Exchange exchange(link, 1);
    exchange.SetTap([&](net::Direction d, const proto::ConfigFrame&, std::size_t, std::uint32_t) {
        sent += d == net::Direction::Sent;
    });
    net::Transaction t;
    t.request = proto::BuildReadRequest(proto::Generation::Current, modules[0].mac);
    t.hearsAll = true;
    t.quiet = 500ms;
    t.settle = 20ms;
    t.handler = [&](const proto::ConfigFrame& reply) {
        if (reply.command() != proto::ReplyCode(proto::Command::Read)) return net::kKeepListening;
        answered = true;
        return net::kHandled;
    };
    exchange.Add(std::move(t));
    exchange.Run();
    EXPECT_TRUE(answered);
    EXPECT_LT(sent, 400u);  // 400 addresses at 1 ms each: it stopped before the end
}

}  // namespace
}  // namespace orb::test
