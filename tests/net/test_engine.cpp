// One transaction over a link opened by OpenLink, against the simulator on
// loopback: how handler results end it, the time-out rule, what a datagram
// looks like to the handler, send and bind errors, and what OpenLink keeps
// of the adapter.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "engine_fixture.h"
#include "net/udp_socket.h"
#include "protocol/frame.h"
#include "sim/module.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::Generation;

enum class Request { CurrentSearch, LegacySearch, CurrentRead, LegacyRead };

class LinkTest : public ::testing::Test {
protected:
    void StartSim(sim::Behaviour behaviour = {}, std::string log = {}) {
        modules_ = sim::MakeModules(7, 3, 2);  // three current, then two legacy
        server_ = StartLoopbackSim(modules_, behaviour, std::move(log));
        ASSERT_NE(server_, nullptr);
    }
    void Open(int timeoutMs = 100, net::Adapter adapter = LoopbackAdapter()) {
        options_ = LoopbackConfig(server_->Port(), timeoutMs);
        net::OpenedLink opened = net::OpenLink(adapter, options_);
        ASSERT_TRUE(opened.ok()) << opened.error;
        link_ = std::move(opened.link);
    }
    proto::ConfigFrame Build(Request r) const {
        switch (r) {
            case Request::CurrentSearch: return proto::BuildSearchRequest(Generation::Current);
            case Request::LegacySearch: return proto::BuildSearchRequest(Generation::Legacy);
            case Request::CurrentRead: return proto::BuildReadRequest(Generation::Current, modules_[0].mac);
            case Request::LegacyRead: return proto::BuildReadRequest(Generation::Legacy, modules_[3].mac);
        }
        return {};
    }
    OneEnd Run(const proto::ConfigFrame& request, net::ReplyHandler handler) {
        return RunOne(link_, request, std::move(handler), options_.Quiet());
    }

    std::vector<sim::SimModule> modules_;
    std::unique_ptr<sim::SimServer> server_;
    net::LinkOptions options_;
    net::Link link_;
};

// ---- handler results ----------------------------------------------------

struct HandlerCase {
    const char* name;
    Request request;
    bool duplicate;  // every reply arrives twice
    int result;      // what the handler answers every time
    int expectedCalls;
    net::EndReason expectedEnd;
};

class HandlerResults : public LinkTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerResults, EndTheTransactionAsTheContractSays) {
    const HandlerCase& c = GetParam();
    sim::Behaviour b;
    b.duplicateRate = c.duplicate ? 1 : 0;
    StartSim(b);
    Open();
    std::atomic<int> calls{0};
    const OneEnd end = Run(Build(c.request), [&](const proto::ConfigFrame&) {
        ++calls;
        return c.result;
    });
    EXPECT_EQ(calls.load(), c.expectedCalls);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.why, c.expectedEnd);
    EXPECT_EQ(end.error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Link, HandlerResults,
    ::testing::Values(
        // A search keeps listening on 0, so every module is heard.
        HandlerCase{"SearchHandledKeepsListening", Request::CurrentSearch, false, net::kHandled, 3,
                    net::EndReason::Silence},
        HandlerCase{"LegacySearchHandledKeepsListening", Request::LegacySearch, false, net::kHandled, 2,
                    net::EndReason::Silence},
        HandlerCase{"SearchEndNowStopsAtFirst", Request::CurrentSearch, false, net::kEndNow, 1,
                    net::EndReason::Handled},
        // Any other command ends at the first 0.
        HandlerCase{"ReadHandledEndsAtFirst", Request::CurrentRead, true, net::kHandled, 1, net::EndReason::Handled},
        HandlerCase{"ReadKeepListeningHearsBoth", Request::CurrentRead, true, net::kKeepListening, 2,
                    net::EndReason::Silence},
        HandlerCase{"ReadOtherValueEndsNow", Request::CurrentRead, true, 7, 1, net::EndReason::Handled},
        HandlerCase{"LegacyReadHandled", Request::LegacyRead, true, net::kHandled, 1, net::EndReason::Handled}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what goes out and what comes in -----------------------------------------

TEST_F(LinkTest, SendsTheRequestFrameOnceByteForByte) {
    const std::string log = ::testing::TempDir() + "engine_requests.log";
    std::remove(log.c_str());
    StartSim({}, log);
    Open();
    const proto::ConfigFrame request = Build(Request::CurrentRead);
    Run(request, [](const proto::ConfigFrame&) { return net::kHandled; });
    server_->Stop();  // flushes and closes the log
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], sim::HexLine(request.bytes().data(), request.bytes().size()));
}

TEST_F(LinkTest, ShortDatagramHoldingWhatItClaimsReachesTheHandlerZeroPadded) {
    sim::Behaviour b;
    b.shortLength = 30 + 25 + 1;  // a search answer up to its version byte (L = 25)
    StartSim(b);
    Open();
    proto::ConfigFrame seen;
    Run(Build(Request::CurrentSearch), [&](const proto::ConfigFrame& reply) {
        if (reply.targetMac() == modules_[0].mac) seen = reply;
        return net::kHandled;
    });
    EXPECT_EQ(seen.command(), proto::ReplyCode(proto::Command::Search));
    const auto& bytes = seen.bytes();
    for (std::size_t i = 56; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// Junk of any size is dropped before any handler: it ends nothing (no
// receive error) and keeps nothing alive. A read answer cut short would
// otherwise pass its zero padding off as the module's configuration.
TEST_F(LinkTest, DatagramsThatAreNoFrameAreDroppedWhateverTheirSize) {
    struct Case {
        const char* name;
        int shortLength, oversize;
    };
    for (const Case& c : {Case{"longer than a frame", 0, 1}, Case{"far longer", 0, 1200},
                          Case{"shorter than its length claims", 40, 0}, Case{"shorter than a header", 12, 0}}) {
        sim::Behaviour b;
        b.shortLength = c.shortLength;
        b.oversize = c.oversize;
        StartSim(b);
        link_ = {};
        Open();
        std::atomic<int> calls{0};
        const OneEnd end = Run(Build(Request::CurrentRead), [&](const proto::ConfigFrame&) {
            ++calls;
            return net::kHandled;
        });
        EXPECT_EQ(calls.load(), 0) << c.name;
        EXPECT_EQ(end.why, net::EndReason::Silence) << c.name;  // no receive error
    }
}

TEST_F(LinkTest, DatagramsFromAnotherInterfaceAreNotHeard) {
    StartSim();
    net::Adapter elsewhere = LoopbackAdapter();
    elsewhere.name.clear();     // not pinned, so only the arrival filter can keep them out
    elsewhere.ifindex = 99999;  // the replies arrive on lo
    Open(100, elsewhere);
    std::atomic<int> calls{0};
    Run(Build(Request::CurrentSearch), [&](const proto::ConfigFrame&) {
        ++calls;
        return net::kHandled;
    });
    EXPECT_EQ(calls.load(), 0);
}

// ---- the time-out rule ----------------------------------------------------

TEST_F(LinkTest, SilenceEndsAfterFourTimeouts) {
    StartSim();
    const int timeoutMs = 60;
    Open(timeoutMs);
    // A MAC that no module has: nobody answers.
    const proto::ConfigFrame request = proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6});
    const auto start = Clock::now();
    const OneEnd end = Run(request, [](const proto::ConfigFrame&) { return net::kHandled; });
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(elapsed.count(), 4 * timeoutMs - 5);
    EXPECT_EQ(end.why, net::EndReason::Silence);
}

// Datagrams that the handler does not use never extend the wait: a peer on
// loopback keeps sending junk to the link's port, and the read still ends
// one quiet period after it was sent.
TEST_F(LinkTest, UnusedDatagramsDoNotKeepTheTransactionAlive) {
    StartSim();
    const int timeoutMs = 100;
    Open(timeoutMs);
    const std::uint16_t linkPort = net::detail::LocalPort(link_.socket.get());
    std::atomic<int> calls{0};
    std::atomic<bool> ended{false};
    const auto start = Clock::now();
    std::thread runner([&] {
        Run(proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6}), [&](const proto::ConfigFrame&) {
            ++calls;
            return net::kKeepListening;  // the handler rejects every one of them
        });
        ended.store(true);
    });

    int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(linkPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A frame the handler is offered and refuses (junk that is no frame never
    // reaches it, see above).
    proto::ConfigFrame frame = proto::BuildReadRequest(Generation::Current, {9, 9, 9, 9, 9, 9});
    frame.setCommand(0x82);
    const auto& foreign = frame.bytes();
    // One every 20 ms (well inside the 100 ms receive time-out) until the
    // transaction ends; bounded at 10 s.
    auto next = Clock::now();
    while (!ended.load() && Clock::now() - start < 10s) {
        ::sendto(peer, foreign.data(), foreign.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        next += 20ms;
        std::this_thread::sleep_until(next);  // pacing the sender, not waiting for a result
    }
    ::close(peer);
    runner.join();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GT(calls.load(), 0);                     // they were heard and judged
    EXPECT_LT(elapsed.count(), 4 * timeoutMs * 5);  // not kept alive by them
}

// ---- errors ----------------------------------------------------------------

struct SendErrorCase {
    const char* name;
    bool openLink;
    std::uint16_t destinationPort;
    int expectedErrno;
};

class SendErrors : public ::testing::TestWithParam<SendErrorCase> {};

TEST_P(SendErrors, EndTheTransactionWithTheirErrno) {
    const SendErrorCase& c = GetParam();
    net::Link link;
    if (c.openLink) {
        net::OpenedLink opened = net::OpenLink(LoopbackAdapter(), LoopbackConfig(c.destinationPort));
        ASSERT_TRUE(opened.ok());
        link = std::move(opened.link);
    }
    std::atomic<int> calls{0};
    const OneEnd end = RunOne(
        link, proto::BuildSearchRequest(Generation::Current),
        [&](const proto::ConfigFrame&) {
            ++calls;
            return net::kHandled;
        },
        400ms);
    EXPECT_EQ(end.why, net::EndReason::SendError);
    EXPECT_EQ(end.error, c.expectedErrno);
    EXPECT_EQ(calls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Link, SendErrors,
                         ::testing::Values(SendErrorCase{"PortZero", true, 0, EINVAL},
                                           SendErrorCase{"LinkNeverOpened", false, 50000, EBADF}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BindErrorCase {
    const char* name;
    std::string hostIp;
    bool portTaken;
    int expectedErrno;
};

class BindErrors : public ::testing::TestWithParam<BindErrorCase> {};

TEST_P(BindErrors, LeaveNothingOpenAndSayWhy) {
    const BindErrorCase& c = GetParam();
    int holder = -1;
    net::LinkOptions cfg = LoopbackConfig(50000);
    if (c.portTaken) {
        holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
        socklen_t len = sizeof any;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &len);
        cfg.localPort = ntohs(any.sin_port);
    }
    net::Adapter a = LoopbackAdapter();
    a.ipv4 = c.hostIp;
    const net::OpenedLink opened = net::OpenLink(a, cfg);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.failedAt, net::LinkStep::Bind);
    EXPECT_EQ(opened.error, c.expectedErrno);
    EXPECT_EQ(opened.link.socket.get(), -1);
    EXPECT_GT(opened.receiveBuffer, 0);  // sized before the bind, as doctor's trial reports it
    if (holder >= 0) ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(Link, BindErrors,
                         ::testing::Values(BindErrorCase{"NoAdapterStored", "", false, EADDRNOTAVAIL},
                                           BindErrorCase{"AddressNotOurs", "192.0.2.77", false, EADDRNOTAVAIL},
                                           BindErrorCase{"NotAnAddress", "not-an-ip", false, EADDRNOTAVAIL},
                                           BindErrorCase{"PortInUse", "127.0.0.1", true, EADDRINUSE}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the link keeps of the adapter --------------------------------------

TEST(LinkAdapter, KeepsSixMacBytesAndFifteenAddressCharacters) {
    net::Adapter a;
    a.hardwareAddress = {1, 2, 3, 4, 5, 6, 7, 8};
    a.ipv4 = "123.123.123.1234567";
    EXPECT_EQ(net::HostMacOf(a), (proto::Mac{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(net::HostIpOf(a), "123.123.123.123");
    a.hardwareAddress = {9, 9};  // a short address leaves the rest zero
    a.ipv4 = "10.0.0.1";
    EXPECT_EQ(net::HostMacOf(a), (proto::Mac{9, 9, 0, 0, 0, 0}));
    EXPECT_EQ(net::HostIpOf(a), "10.0.0.1");
}

TEST(LinkAdapter, TheLinkLeavesFromTheAdapterTowardsTheDestination) {
    net::LinkOptions options = LoopbackConfig(50123);
    options.destinationIp = "127.0.0.9";
    net::OpenedLink opened = net::OpenLink(LoopbackAdapter(), options, 42);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.link.sourceIp, "127.0.0.1");
    EXPECT_EQ(opened.link.ifindex, LoopbackAdapter().ifindex);
    EXPECT_EQ(opened.link.destination, htonl(0x7F000009u));
    EXPECT_EQ(opened.link.destinationPort, 50123);
    EXPECT_EQ(opened.link.wakeFd, 42);
    EXPECT_NE(net::detail::LocalPort(opened.link.socket.get()), 0);
    opened.link = {};
    EXPECT_EQ(opened.link.socket.get(), -1);
}

}  // namespace
}  // namespace orb::test
