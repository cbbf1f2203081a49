// The transaction engine against the simulator on loopback: how handler
// results end a transaction, the time-out rule, what a datagram looks like
// to the handler, the error messages, and the idle state after every end.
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
#include "protocol/frame.h"
#include "sim/module.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::Generation;

enum class Request { CurrentSearch, LegacySearch, CurrentRead, LegacyRead };

class EngineTest : public ::testing::Test {
protected:
    void StartSim(sim::Behaviour behaviour = {}, std::string log = {}) {
        modules_ = sim::MakeModules(7, 3, 2);  // three current, then two legacy
        server_ = StartLoopbackSim(modules_, behaviour, std::move(log));
        ASSERT_NE(server_, nullptr);
    }
    void MakeEngine(int timeoutMs = 100, std::uint16_t port = 0) {
        engine_ =
            std::make_unique<net::TransactionEngine>(host_, LoopbackConfig(port ? port : server_->Port(), timeoutMs));
        engine_->StoreAdapter(LoopbackAdapter());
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
    // Opens, writes the request, starts, and waits for the end.
    void Run(const proto::ConfigFrame& request, net::ReplyHandler handler) {
        const std::size_t before = host_.Ends().size();
        ASSERT_EQ(engine_->OpenSocket(), 0);
        engine_->RequestFrame() = request;
        ASSERT_TRUE(engine_->Start(std::move(handler)));
        ASSERT_TRUE(host_.WaitEnded(before + 1));
    }

    RecordingHost host_;
    std::vector<sim::SimModule> modules_;
    std::unique_ptr<sim::SimServer> server_;
    std::unique_ptr<net::TransactionEngine> engine_;
};

// ---- handler results ----------------------------------------------------

struct HandlerCase {
    const char* name;
    Request request;
    bool duplicate;  // every reply arrives twice
    int result;      // what the handler answers every time
    int expectedCalls;
    net::TransactionEnd expectedEnd;
};

class HandlerResults : public EngineTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerResults, EndTheTransactionAsTheContractSays) {
    const HandlerCase& c = GetParam();
    sim::Behaviour b;
    b.duplicateRate = c.duplicate ? 1 : 0;
    StartSim(b);
    MakeEngine();
    std::atomic<int> calls{0};
    Run(Build(c.request), [&](const proto::ConfigFrame&) {
        ++calls;
        return c.result;
    });
    EXPECT_EQ(calls.load(), c.expectedCalls);
    EXPECT_TRUE(Idle(*engine_));
    ASSERT_EQ(host_.Ends().size(), 1u);
    const net::TransactionEnd end = host_.Ends()[0];
    EXPECT_EQ(end.search, c.expectedEnd.search);
    EXPECT_EQ(end.current, c.expectedEnd.current);
    EXPECT_EQ(end.legacySearch, c.expectedEnd.legacySearch);
    EXPECT_TRUE(host_.Statuses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Engine, HandlerResults,
    ::testing::Values(
        // A search keeps listening on 0, so every module is heard.
        HandlerCase{
            "SearchHandledKeepsListening", Request::CurrentSearch, false, net::kHandled, 3, {true, true, false}},
        HandlerCase{
            "LegacySearchHandledKeepsListening", Request::LegacySearch, false, net::kHandled, 2, {true, false, true}},
        HandlerCase{"SearchEndNowStopsAtFirst", Request::CurrentSearch, false, net::kEndNow, 1, {true, true, false}},
        // Any other command ends at the first 0.
        HandlerCase{"ReadHandledEndsAtFirst", Request::CurrentRead, true, net::kHandled, 1, {false, true, false}},
        HandlerCase{
            "ReadKeepListeningHearsBoth", Request::CurrentRead, true, net::kKeepListening, 2, {false, true, false}},
        HandlerCase{"ReadOtherValueEndsNow", Request::CurrentRead, true, 7, 1, {false, true, false}},
        HandlerCase{"LegacyReadHandled", Request::LegacyRead, true, net::kHandled, 1, {false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what goes out and what comes in -----------------------------------------

TEST_F(EngineTest, SendsTheRequestFrameOnceByteForByte) {
    const std::string log = ::testing::TempDir() + "engine_requests.log";
    std::remove(log.c_str());
    StartSim({}, log);
    MakeEngine();
    const proto::ConfigFrame request = Build(Request::CurrentRead);
    Run(request, [](const proto::ConfigFrame&) { return net::kHandled; });
    server_->Stop();  // flushes and closes the log
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], sim::HexLine(request.bytes().data(), request.bytes().size()));
}

TEST_F(EngineTest, ShortDatagramHoldingWhatItClaimsReachesTheHandlerZeroPadded) {
    sim::Behaviour b;
    b.shortLength = 30 + 25 + 1;  // a search answer up to its version byte (L = 25)
    StartSim(b);
    MakeEngine();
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
TEST_F(EngineTest, DatagramsThatAreNoFrameAreDroppedWhateverTheirSize) {
    struct Case {
        const char* name;
        int shortLength, oversize;
    };
    for (const Case& c : {Case{"longer than a frame", 0, 1}, Case{"far longer", 0, 1200},
                          Case{"shorter than its length claims", 40, 0}, Case{"shorter than a header", 12, 0}}) {
        sim::Behaviour b;
        b.shortLength = c.shortLength;
        b.oversize = c.oversize;
        const std::size_t statuses = host_.Statuses().size();
        StartSim(b);
        MakeEngine();
        std::atomic<int> calls{0};
        Run(Build(Request::CurrentRead), [&](const proto::ConfigFrame&) {
            ++calls;
            return net::kHandled;
        });
        EXPECT_EQ(calls.load(), 0) << c.name;
        EXPECT_EQ(host_.Statuses().size(), statuses) << c.name;  // no "recvfrom error"
        EXPECT_TRUE(Idle(*engine_)) << c.name;
    }
}

TEST_F(EngineTest, DatagramsFromAnotherInterfaceAreNotHeard) {
    StartSim();
    MakeEngine();
    net::Adapter elsewhere = LoopbackAdapter();
    elsewhere.name.clear();     // not pinned, so only the arrival filter can keep them out
    elsewhere.ifindex = 99999;  // the replies arrive on lo
    engine_->StoreAdapter(elsewhere);
    std::atomic<int> calls{0};
    Run(Build(Request::CurrentSearch), [&](const proto::ConfigFrame&) {
        ++calls;
        return net::kHandled;
    });
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(Idle(*engine_));
}

// ---- the time-out rule ----------------------------------------------------

TEST_F(EngineTest, SilenceEndsAfterFourTimeouts) {
    StartSim();
    const int timeoutMs = 60;
    MakeEngine(timeoutMs);
    // A MAC that no module has: nobody answers.
    const proto::ConfigFrame request = proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6});
    const auto start = Clock::now();
    Run(request, [](const proto::ConfigFrame&) { return net::kHandled; });
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(elapsed.count(), 4 * timeoutMs - 5);
    EXPECT_TRUE(host_.Statuses().empty());
    EXPECT_TRUE(Idle(*engine_));
}

// Datagrams that the handler does not use never extend the wait: a peer on
// loopback keeps sending junk to the engine's port, and the read still ends
// one quiet period after it was sent.
TEST_F(EngineTest, UnusedDatagramsDoNotKeepTheTransactionAlive) {
    StartSim();
    const int timeoutMs = 100;
    MakeEngine(timeoutMs);
    std::atomic<int> calls{0};
    ASSERT_EQ(engine_->OpenSocket(), 0);
    const std::uint16_t enginePort = engine_->BoundPort();
    engine_->RequestFrame() = proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6});
    const auto start = Clock::now();
    ASSERT_TRUE(engine_->Start([&](const proto::ConfigFrame&) {
        ++calls;
        return net::kKeepListening;  // the handler rejects every one of them
    }));

    int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(enginePort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A frame the handler is offered and refuses (junk that is no frame never
    // reaches it, see below).
    proto::ConfigFrame frame = proto::BuildReadRequest(Generation::Current, {9, 9, 9, 9, 9, 9});
    frame.setCommand(0x82);
    const auto& foreign = frame.bytes();
    // One every 20 ms (well inside the 100 ms receive time-out) until the
    // engine ends; bounded at 10 s.
    auto next = Clock::now();
    while (!host_.WaitEnded(1, std::chrono::milliseconds(0)) && Clock::now() - start < 10s) {
        ::sendto(peer, foreign.data(), foreign.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        next += 20ms;
        std::this_thread::sleep_until(next);  // pacing the sender, not waiting for a result
    }
    ::close(peer);
    ASSERT_TRUE(host_.WaitEnded(1));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GT(calls.load(), 0);                     // they were heard and judged
    EXPECT_LT(elapsed.count(), 4 * timeoutMs * 5);  // not kept alive by them
    EXPECT_TRUE(Idle(*engine_));
}

// ---- errors and their messages ----------------------------------------------

struct SendErrorCase {
    const char* name;
    bool openSocket;
    std::uint16_t destinationPort;
    int expectedErrno;
};

class SendErrors : public EngineTest, public ::testing::WithParamInterface<SendErrorCase> {};

TEST_P(SendErrors, EndTheTransactionWithTheirMessage) {
    const SendErrorCase& c = GetParam();
    engine_ = std::make_unique<net::TransactionEngine>(host_, LoopbackConfig(c.destinationPort));
    engine_->StoreAdapter(LoopbackAdapter());
    if (c.openSocket) {
        ASSERT_EQ(engine_->OpenSocket(), 0);
    }
    engine_->RequestFrame() = proto::BuildSearchRequest(Generation::Current);
    std::atomic<int> calls{0};
    ASSERT_TRUE(engine_->Start([&](const proto::ConfigFrame&) {
        ++calls;
        return net::kHandled;
    }));
    ASSERT_TRUE(host_.WaitEnded(1));
    EXPECT_EQ(host_.Statuses(), std::vector<std::string>{"sendto error : " + std::to_string(c.expectedErrno)});
    EXPECT_EQ(calls.load(), 0);
    // The end is reported as usual, so a failed first search pass still chains.
    EXPECT_TRUE(host_.Ends()[0].search && host_.Ends()[0].current);
    EXPECT_TRUE(Idle(*engine_));
}

INSTANTIATE_TEST_SUITE_P(Engine, SendErrors,
                         ::testing::Values(SendErrorCase{"PortZero", true, 0, EINVAL},
                                           SendErrorCase{"SocketNeverOpened", false, 50000, EBADF}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BindErrorCase {
    const char* name;
    std::string hostIp;
    bool portTaken;
    int expectedErrno;
};

class BindErrors : public ::testing::TestWithParam<BindErrorCase> {};

TEST_P(BindErrors, LeaveTheSocketClosedWithTheirMessage) {
    const BindErrorCase& c = GetParam();
    RecordingHost host;
    int holder = -1;
    net::EngineConfig cfg = LoopbackConfig(50000);
    if (c.portTaken) {
        holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
        socklen_t len = sizeof any;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &len);
        cfg.localPort = ntohs(any.sin_port);
    }
    net::TransactionEngine engine(host, cfg);
    net::Adapter a = LoopbackAdapter();
    a.ipv4 = c.hostIp;
    engine.StoreAdapter(a);
    EXPECT_EQ(engine.OpenSocket(), -1);
    EXPECT_EQ(host.Statuses(), std::vector<std::string>{"bind error : " + std::to_string(c.expectedErrno)});
    EXPECT_TRUE(Idle(engine));
    if (holder >= 0) ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(Engine, BindErrors,
                         ::testing::Values(BindErrorCase{"NoAdapterStored", "", false, EADDRNOTAVAIL},
                                           BindErrorCase{"AddressNotOurs", "192.0.2.77", false, EADDRNOTAVAIL},
                                           BindErrorCase{"NotAnAddress", "not-an-ip", false, EADDRNOTAVAIL},
                                           BindErrorCase{"PortInUse", "127.0.0.1", true, EADDRINUSE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineBind, ClearedAdapterGivesBindErrorNotACrash) {
    RecordingHost host;
    net::TransactionEngine engine(host, LoopbackConfig(50000));
    engine.StoreAdapter(LoopbackAdapter());
    engine.ClearAdapter();
    EXPECT_EQ(engine.HostIp(), "");
    EXPECT_EQ(engine.HostMac(), proto::Mac{});
    EXPECT_EQ(engine.OpenSocket(), -1);
    EXPECT_EQ(host.Statuses(), std::vector<std::string>{"bind error : " + std::to_string(EADDRNOTAVAIL)});
}

// ---- socket and adapter state ------------------------------------------------

TEST_F(EngineTest, OpenSocketTwiceKeepsTheFirstSocket) {
    StartSim();
    MakeEngine();
    std::vector<std::string> trace;
    engine_->SetTraceHook([&](const std::string& line) { trace.push_back(line); });
    ASSERT_EQ(engine_->OpenSocket(), 0);
    const std::uint16_t port = engine_->BoundPort();
    EXPECT_NE(port, 0);
    EXPECT_EQ(engine_->OpenSocket(), 0);
    EXPECT_EQ(engine_->BoundPort(), port);
    EXPECT_EQ(trace, std::vector<std::string>{"ip:127.0.0.1\t\tmac: 02:11:22:33:44:55"});
    EXPECT_TRUE(engine_->CloseSocket());
    EXPECT_FALSE(engine_->SocketOpen());
}

TEST(EngineAdapter, StoreKeepsSixMacBytesAndFifteenAddressCharacters) {
    RecordingHost host;
    net::TransactionEngine engine(host);
    net::Adapter a;
    a.hardwareAddress = {1, 2, 3, 4, 5, 6, 7, 8};
    a.ipv4 = "123.123.123.1234567";
    engine.StoreAdapter(a);
    EXPECT_EQ(engine.HostMac(), (proto::Mac{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(engine.HostIp(), "123.123.123.123");
    a.hardwareAddress = {9, 9};  // a short address leaves the rest zero
    a.ipv4 = "10.0.0.1";
    engine.StoreAdapter(a);
    EXPECT_EQ(engine.HostMac(), (proto::Mac{9, 9, 0, 0, 0, 0}));
    EXPECT_EQ(engine.HostIp(), "10.0.0.1");
}

// ---- the hand-over while a worker runs -----------------------------------------

TEST_F(EngineTest, WhileBusyStartOpenAndCloseAreRefused) {
    StartSim();
    MakeEngine(5000);
    std::vector<std::string> trace;
    engine_->SetTraceHook([&](const std::string& line) { trace.push_back(line); });
    ASSERT_EQ(engine_->OpenSocket(), 0);
    engine_->RequestFrame() = proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(engine_->Start([](const proto::ConfigFrame&) { return net::kHandled; }));
    EXPECT_TRUE(engine_->Busy());
    EXPECT_FALSE(engine_->Start([](const proto::ConfigFrame&) { return net::kHandled; }));
    EXPECT_EQ(engine_->OpenSocket(), -1);
    EXPECT_FALSE(engine_->CloseSocket());
    EXPECT_TRUE(engine_->SocketOpen());
    engine_->StopAndJoin();
    EXPECT_TRUE(Idle(*engine_));
    EXPECT_EQ(trace.size(), 2u);  // the bind line, then "7" from the worker
    EXPECT_EQ(trace.back(), "7");
    EXPECT_TRUE(host_.Statuses().empty());
}

TEST_F(EngineTest, StartWithoutHandlerIsRefused) {
    StartSim();
    MakeEngine();
    EXPECT_FALSE(engine_->Start(nullptr));
    EXPECT_FALSE(engine_->Busy());
}

TEST_F(EngineTest, StopAndJoinInterruptsAWaitingWorker) {
    StartSim();
    const int timeoutMs = 5000;
    MakeEngine(timeoutMs);
    ASSERT_EQ(engine_->OpenSocket(), 0);
    engine_->RequestFrame() = proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(engine_->Start([](const proto::ConfigFrame&) { return net::kHandled; }));
    const auto start = Clock::now();
    engine_->StopAndJoin();
    // Well inside one receive time-out: the wait was cut, not run out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeoutMs / 2));
    EXPECT_TRUE(Idle(*engine_));
    EXPECT_TRUE(host_.Ends().empty());  // the owner is going away: no end report
}

TEST_F(EngineTest, StopAndJoinUnderAStreamOfReplies) {
    sim::Behaviour b;
    b.junkCount = 200;
    b.jitterMs = 400;
    StartSim(b);
    MakeEngine(1000);
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> callsAfterStop{0};
    ASSERT_EQ(engine_->OpenSocket(), 0);
    engine_->RequestFrame() = Build(Request::CurrentSearch);
    ASSERT_TRUE(engine_->Start([&](const proto::ConfigFrame&) {
        ++calls;
        if (stopped.load()) ++callsAfterStop;
        return net::kHandled;
    }));
    const auto deadline = Clock::now() + 5s;
    while (calls.load() == 0 && Clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(calls.load(), 0);
    engine_->StopAndJoin();
    stopped.store(true);
    EXPECT_EQ(callsAfterStop.load(), 0);
    EXPECT_TRUE(Idle(*engine_));
}

TEST_F(EngineTest, DestructorJoinsARunningWorker) {
    StartSim();
    MakeEngine(5000);
    ASSERT_EQ(engine_->OpenSocket(), 0);
    engine_->RequestFrame() = Build(Request::CurrentSearch);
    ASSERT_TRUE(engine_->Start([](const proto::ConfigFrame&) { return net::kHandled; }));
    engine_.reset();  // must neither hang for the time-outs nor leave a thread behind
    EXPECT_TRUE(host_.Ends().empty());
}

TEST_F(EngineTest, BackToBackTransactionsReuseTheEngine) {
    StartSim();
    MakeEngine();
    int found = 0;
    for (Request r : {Request::CurrentSearch, Request::LegacySearch, Request::CurrentRead}) {
        Run(Build(r), [&](const proto::ConfigFrame&) {
            ++found;
            return net::kHandled;
        });
        EXPECT_TRUE(Idle(*engine_));
    }
    EXPECT_EQ(found, 3 + 2 + 1);
    EXPECT_EQ(host_.Ends().size(), 3u);
}

}  // namespace
}  // namespace orb::test
