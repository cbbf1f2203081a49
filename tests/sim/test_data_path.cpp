// The simulated modules' serial data path on loopback: the network side of
// each mode, the device on the line, and how port writes, full writes and
// restarts reach connections that are open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>

#include "protocol/frame.h"
#include "protocol/framing.h"
#include "sim/data_path.h"
#include "sim/server.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using sim::EndpointStatus;

// Runs simulated modules on real loopback sockets and checks what a client on the network side
// sees. StartWith builds a SimServer from JSON and a DataPath on top of it; tests then connect to
// the ports the kernel chose, send a byte pattern and compare the echo from the simulated serial
// device. Configuration changes go in through Write, which hands the simulator a frame directly,
// and WaitStatus bridges the time until the data path has followed. Waiting is bounded by a few
// seconds, so a missing answer fails a test instead of hanging it.
constexpr auto kDeadline = 5s;

// A socket that closes itself.
struct Fd {
    // -1 means that nothing is owned, and the destructor then closes nothing.
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    // The source is set to -1 so that the descriptor is closed once, by its new owner.
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    // Swapping hands the old descriptor to the source, whose destructor closes it.
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Port 0 is valid too: in a bind it asks the kernel for a free port.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// On failure the returned Fd holds -1 and the socket already made is closed by s on the way out.
// Callers test fd, and one test counts on getting -1.
Fd TcpConnect(std::uint16_t port) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Loopback(port);
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return Fd();
    return s;
}

// Up to n bytes, waiting at most until the deadline; fewer when the peer
// closed (eof set) or time ran out.
std::vector<std::uint8_t> ReadN(int fd, std::size_t n, bool* eof = nullptr) {
    std::vector<std::uint8_t> got;
    // One deadline covers the whole call. The time left is worked out again before each poll, so a
    // peer that sends a byte now and then cannot stretch the wait.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error ends the loop with the bytes so far and leaves eof alone,
        // which lets a caller tell silence from a closed connection.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        std::uint8_t buf[65536];
        // Never asks for more than is still missing, so later bytes of a TCP stream stay in the
        // socket for the next call.
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // eof.
        if (r <= 0) {
            if (eof) *eof = true;
            break;
        }
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // Gives 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6. As 7 is
    // odd, any 256 bytes in a row hold each value once, so a lost or shifted byte shows in the
    // comparison.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

std::vector<std::uint8_t> TcpRoundTrip(int fd, const std::vector<std::uint8_t>& out) {
    // Without MSG_NOSIGNAL, a send on a connection the module has closed would raise SIGPIPE and
    // end the whole test program. Everything is sent before anything is read, which suits patterns
    // of at most 4096 bytes.
    EXPECT_EQ(::send(fd, out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
    return ReadN(fd, out.size());
}

class DataPathTest : public ::testing::Test {
protected:
    // Module 0: "Port 1" a TCP server at 115200 8N1 wired to a device fixed
    // at 9600 8N1; "Port 2" a UDP server with a loopback plug. Kernel-chosen
    // ports (local port 0).
    void StartWith(const std::string& extraModules = "") {
        // extraModules is pasted in behind the first entry of the array, so a caller's text has to
        // begin with a comma. Endpoints are numbered through all modules: 0 and 1 are this
        // module's ports, and 2 is the first port of an added one.
        const std::string json = R"({"modules": [
          {"mac": "02:0D:00:00:00:01", "ip": "127.0.0.1", "rebootMs": 200,
           "serial": {"port1": "9600 8N1", "port2": "loopback"},
           "set": {"port1.mode": "TCP SERVER", "port1.localPort": 0, "port1.baudRate": 115200,
                   "port2Enabled": true, "port2.mode": "UDP SERVER", "port2.localPort": 0}})" +
                                 extraModules + "]}";
        sim::ServerOptions options;
        options.bindIp = "127.0.0.1";
        options.port = 0;
        server_ = std::make_unique<sim::SimServer>(sim::Simulator(sim::ModulesFromJson(json)), options);
        std::string error;
        ASSERT_EQ(server_->Start(error), 0) << error;
        // The data path works on the running server, so it is made and started second.
        path_ = std::make_unique<sim::DataPath>(*server_);
        ASSERT_EQ(path_->Start(error), 0) << error;
        // Tests read boundPort right after this, and the kernel's choice is known only once an
        // endpoint is up.
        ASSERT_TRUE(WaitStatus([](const EndpointStatus& s) { return s.up; }));
    }

    // Waits until every endpoint's status passes pred.
    bool WaitStatus(const std::function<bool(const EndpointStatus&)>& pred, std::size_t only = SIZE_MAX) {
        return path_->WaitFor(
            [&](const std::vector<EndpointStatus>& all) {
                for (std::size_t i = 0; i < all.size(); ++i)
                    if ((only == SIZE_MAX || only == i) && !pred(all[i])) return false;
                // An empty list does not pass; otherwise a wait made before any endpoint exists
                // would succeed at once.
                return !all.empty();
            },
            kDeadline);
    }
    // A copy taken at this moment; later changes need a new call.
    EndpointStatus StatusOf(std::size_t i) { return path_->Status().at(i); }

    // A write through the simulator, as the UDP socket would hand it over.
    void Write(std::size_t module, proto::Command command, const std::function<void(proto::DeviceConfig&)>& edit) {
        server_->WithSimulator([&](sim::Simulator& s) {
            const sim::SimModule& m = s.modules()[module];
            // The edit is made on a copy. The module itself changes only through Handle, which
            // stores the part of the block that the command stands for.
            proto::DeviceConfig c = m.config;
            edit(c);
            const auto frame = proto::BuildWriteRequest(m.generation, static_cast<std::uint8_t>(command), m.mac,
                                                        {2, 0, 0, 0, 0, 9}, c.bytes());
            // Exactly one reply means that the module took the write. Elapsed() is the server's
            // own clock, from which the silence after a reboot is measured.
            ASSERT_EQ(s.Handle(frame, server_->Elapsed()).size(), 1u);
        });
    }

    void TearDown() override {
        // The data path stops before the server it refers to. Either pointer is null when
        // StartWith gave up early.
        if (path_) path_->Stop();
        if (server_) server_->Stop();
    }

    // Declared before path_, so it is destroyed after it.
    std::unique_ptr<sim::SimServer> server_;
    std::unique_ptr<sim::DataPath> path_;
};

TEST_F(DataPathTest, FramingFollowsAPortWriteOnTheOpenConnection) {
    StartWith();
    Fd conn = TcpConnect(StatusOf(0).boundPort);
    ASSERT_GE(conn.fd, 0);
    const auto pattern = Pattern(4096);
    const auto garbled = TcpRoundTrip(conn.fd, pattern);
    ASSERT_EQ(garbled.size(), pattern.size());
    // Checked byte by byte, because two unequal vectors may differ in a single place. The line
    // runs at 115200 and the device at 9600, so each byte must come back changed while their
    // number stays the same.
    for (std::size_t i = 0; i < pattern.size(); ++i) ASSERT_NE(garbled[i], pattern[i]) << i;

    // "Port 1" is record 1; its own write (6) needs no restart.
    Write(0, proto::Command::WritePortIndex1, [](proto::DeviceConfig& c) { c.port(1).setBaudRate(9600); });
    // Same connection as before: the new framing has to reach a socket that is already open.
    EXPECT_EQ(TcpRoundTrip(conn.fd, pattern), pattern);
    EXPECT_EQ(StatusOf(0).restarts, 0u);
    EXPECT_EQ(StatusOf(0).connections, 1);
}

TEST_F(DataPathTest, UdpServerAnswersTheSenderThroughTheLoopbackPlug) {
    StartWith();
    // Never bound here; the kernel gives it a port at the first sendto, and the module answers to
    // that port.
    Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Loopback(StatusOf(1).boundPort);
    const auto pattern = Pattern(1000);
    ASSERT_EQ(::sendto(udp.fd, pattern.data(), pattern.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              1000);
    EXPECT_EQ(ReadN(udp.fd, pattern.size()), pattern);
}

TEST_F(DataPathTest, FullWriteDropsConnectionsAndTheModuleListensAgainAfterItsSilence) {
    StartWith();
    Fd conn = TcpConnect(StatusOf(0).boundPort);
    ASSERT_GE(conn.fd, 0);
    Write(0, proto::Command::WriteAll, [](proto::DeviceConfig& c) { c.port(1).setBaudRate(9600); });
    bool eof = false;
    // The empty result alone would also fit a timeout, which is why eof is checked as well.
    EXPECT_TRUE(ReadN(conn.fd, 1, &eof).empty());
    EXPECT_TRUE(eof) << "the restart must close the connection";
    // Both conditions are needed, since up on its own may still describe the time before the
    // restart.
    ASSERT_TRUE(WaitStatus([](const EndpointStatus& s) { return s.restarts == 1 && s.up; }, 0));
    // The port is asked for again: with local port 0, the kernel may choose another one after the
    // restart.
    Fd again = TcpConnect(StatusOf(0).boundPort);
    ASSERT_GE(again.fd, 0);
    const auto pattern = Pattern(300);
    EXPECT_EQ(TcpRoundTrip(again.fd, pattern), pattern) << "the written framing holds after the restart";
}

TEST_F(DataPathTest, PortWriteChangingTheModeReopensTheNetworkSide) {
    StartWith();
    // Kept from before the write, as boundPort will then describe the UDP socket.
    const std::uint16_t tcpPort = StatusOf(0).boundPort;
    Write(0, proto::Command::WritePortIndex1, [](proto::DeviceConfig& c) {
        c.port(1).setNetMode(static_cast<std::uint8_t>(proto::NetMode::UdpServer));
        c.port(1).setBaudRate(9600);
    });
    // Waits for the description rather than for up, which may hold on either side of the change.
    // rfind with position 0 tests for a prefix.
    ASSERT_TRUE(WaitStatus([](const EndpointStatus& s) { return s.description.rfind("UDP server", 0) == 0; }, 0));
    EXPECT_LT(TcpConnect(tcpPort).fd, 0) << "nothing listens for TCP any more";
    Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Loopback(StatusOf(0).boundPort);
    const std::uint8_t byte = 0x5A;
    ::sendto(udp.fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    EXPECT_EQ(ReadN(udp.fd, 1), std::vector<std::uint8_t>{0x5A});
}

TEST_F(DataPathTest, TcpClientConnectsToItsDestinationAndComesBackWhenDropped) {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in any = Loopback(0);
    // Bound to port 0 and then read back with getsockname. This has to come before StartWith,
    // because the number goes into the module's JSON as its destination.
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ::listen(listener.fd, 4);
    socklen_t len = sizeof any;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&any), &len);
    StartWith(R"(, {"mac": "02:0D:00:00:00:02", "ip": "127.0.0.1", "serial": {"port1": "loopback"},
                  "set": {"port1.mode": "TCP CLIENT", "port1.destIp": "127.0.0.1",
                          "port1.destPort": )" +
              std::to_string(ntohs(any.sin_port)) + "}}");
    // The first round takes the initial connection. At the end of the body conn closes it, so the
    // second round can only pass if the module connects anew.
    for (int round = 0; round < 2; ++round) {
        pollfd p{listener.fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the module's client did not connect, round " << round;
        Fd conn(::accept(listener.fd, nullptr, nullptr));
        const auto pattern = Pattern(2000);
        EXPECT_EQ(TcpRoundTrip(conn.fd, pattern), pattern);
        // Endpoint 2 is the added module's port1, after the two ports of module 0.
        EXPECT_TRUE(WaitStatus([](const EndpointStatus& s) { return s.connections == 1; }, 2));
    }  // closing the connection: the module connects again
}

}  // namespace
}  // namespace orb::test
