// Several links waited on together: each transaction hears only the link it
// was sent on, two segments are searched in one wait, and a link whose
// socket fails ends its own transactions only.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "engine_fixture.h"
#include "net/udp_socket.h"
#include "protocol/frame.h"
#include "protocol/search_answer.h"
#include "sim/module.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::Generation;

// A link on loopback whose requests go to `port` (a simulator, or a socket
// that never answers).
void OpenTowards(net::Link& out, std::uint16_t port) {
    net::OpenedLink opened = net::OpenLink(LoopbackAdapter(), LoopbackConfig(port));
    ASSERT_TRUE(opened.ok()) << opened.error;
    out = std::move(opened.link);
}

std::string MacText(const proto::Mac& mac) { return proto::FormatMac(mac); }

// A module's search answer arriving on the link of one adapter must never
// reach the request another adapter sent, whether that request hears every
// datagram (a search) or only its module's (a read in a batch).
TEST(MultiLink, AnAnswerReachesOnlyTheTransactionsOfTheLinkItCameInOn) {
    struct Case {
        const char* name;
        bool hearsAll;
        std::size_t arrivesOn;  // link 0 or 1
    };
    const proto::Mac module{0x02, 0x0D, 0, 0, 0, 0x31};
    for (const Case& c : {Case{"search, on A", true, 0}, Case{"search, on B", true, 1},
                          Case{"addressed, on A", false, 0}, Case{"addressed, on B", false, 1}}) {
        // Neither link's requests are answered: only the planted datagram arrives.
        net::Socket silent;
        ASSERT_EQ(net::detail::CreateUdpSocket(silent), 0);
        ASSERT_EQ(net::detail::BindTransactionSocket(silent.get(), "127.0.0.1", "", 0), 0);
        std::vector<net::Link> links(2);
        OpenTowards(links[0], net::detail::LocalPort(silent.get()));
        OpenTowards(links[1], net::detail::LocalPort(silent.get()));

        const proto::ConfigFrame answer = c.hearsAll
                                              ? proto::EncodeCurrentSearchAnswer(module, {10, 0, 0, 31}, "m", 5, 25)
                                              : proto::BuildReadRequest(Generation::Current, module);
        std::uint32_t loopback = 0;
        ASSERT_TRUE(net::detail::ParseIpv4("127.0.0.1", loopback));
        const net::Link& into = links[c.arrivesOn];
        ASSERT_EQ(net::detail::SendDatagram(silent.get(), "127.0.0.1", 0, loopback,
                                            net::detail::LocalPort(into.socket.get()), answer.bytes()),
                  0);

        net::Exchange exchange(links, 4);
        int heard[2] = {0, 0};
        for (std::size_t link : {0u, 1u}) {
            net::Transaction t;
            t.request = c.hearsAll ? proto::BuildSearchRequest(Generation::Current)
                                   : proto::BuildReadRequest(Generation::Current, module);
            t.hearsAll = c.hearsAll;
            t.quiet = 200ms;
            t.link = link;
            t.handler = [&heard, link](const proto::ConfigFrame&) {
                ++heard[link];
                return net::kKeepListening;
            };
            exchange.Add(std::move(t));
        }
        exchange.Run();
        EXPECT_EQ(heard[c.arrivesOn], 1) << c.name;
        EXPECT_EQ(heard[1 - c.arrivesOn], 0) << c.name;
    }
}

// Two segments (a simulator each), one search per link in one exchange: each
// link's handler lists its own segment's modules and no other, and the wait
// ends one quiet period after the last answer, not two.
TEST(MultiLink, TwoSegmentsAreSearchedInOneWait) {
    const auto modulesA = sim::MakeModules(11, 3, 0);
    const auto modulesB = sim::MakeModules(12, 2, 0);
    auto simA = StartLoopbackSim(modulesA);
    auto simB = StartLoopbackSim(modulesB);
    ASSERT_TRUE(simA && simB);
    std::vector<net::Link> links(2);
    OpenTowards(links[0], simA->Port());
    OpenTowards(links[1], simB->Port());

    const auto quiet = 300ms;
    net::Exchange exchange(links, 4);
    std::set<std::string> heard[2];
    for (std::size_t link : {0u, 1u}) {
        net::Transaction t;
        t.request = proto::BuildSearchRequest(Generation::Current);
        t.hearsAll = true;
        t.quiet = quiet;
        t.link = link;
        t.handler = [&heard, link](const proto::ConfigFrame& reply) {
            if (reply.command() != proto::ReplyCode(proto::Command::Search)) return net::kKeepListening;
            heard[link].insert(MacText(reply.targetMac()));
            return net::kHandled;
        };
        exchange.Add(std::move(t));
    }
    const auto start = Clock::now();
    exchange.Run();
    const auto took = Clock::now() - start;

    std::set<std::string> wantA, wantB;
    for (const auto& m : modulesA) wantA.insert(MacText(m.mac));
    for (const auto& m : modulesB) wantB.insert(MacText(m.mac));
    EXPECT_EQ(heard[0], wantA);
    EXPECT_EQ(heard[1], wantB);
    EXPECT_LT(took, 2 * quiet);  // side by side, not one after the other
}

// A transaction for a link the exchange does not have cannot be sent: it
// ends with a send error, and the others run.
TEST(MultiLink, ATransactionForNoSuchLinkEndsWithASendError) {
    auto simA = StartLoopbackSim(sim::MakeModules(13, 1, 0));
    ASSERT_TRUE(simA);
    net::Link a;
    OpenTowards(a, simA->Port());
    net::Exchange exchange(a, 4);
    std::optional<net::EndReason> ends[2];
    for (std::size_t link : {0u, 5u}) {
        net::Transaction t;
        t.request = proto::BuildSearchRequest(Generation::Current);
        t.hearsAll = true;
        t.quiet = 200ms;
        t.link = link;
        t.handler = [](const proto::ConfigFrame&) { return net::kHandled; };
        t.ended = [&ends, link](net::EndReason why, int) { ends[link == 0 ? 0 : 1] = why; };
        exchange.Add(std::move(t));
    }
    exchange.Run();
    EXPECT_EQ(ends[0], net::EndReason::Silence);
    EXPECT_EQ(ends[1], net::EndReason::SendError);
}

}  // namespace
}  // namespace orb::test
