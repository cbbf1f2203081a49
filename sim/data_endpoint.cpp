/*
 * Opens the sockets a module's network mode asks for, passes what arrives through SerialEcho, and
 * sends the result back over TCP or UDP. Open comes first; in TCP client mode it makes no socket,
 * and ConnectClient then starts the connection. ServeSocket handles the listener or the UDP
 * socket, ServeConnection one TCP connection. A connection that fails keeps its entry in conns
 * with an empty socket until FlushAndPrune erases it, so positions hold while connections are
 * served. Failures set retryAt, the earliest time for another attempt.
 */
#include "sim/data_endpoint.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_address.h"
#include "net/tcp.h"
#include "protocol/search_answer.h"

namespace orb::sim {

namespace {

using proto::NetMode;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kOutLimit = 1 << 20;  // stop reading while a peer lags this far behind
// The short wait follows a connection that failed or was lost; kOpenRetry follows a local socket
// or address that could not be used, or a name that did not resolve.
constexpr auto kClientRetry = std::chrono::milliseconds(200);
constexpr auto kOpenRetry = std::chrono::milliseconds(1000);

const char* ModeName(std::uint8_t mode) {
    switch (static_cast<NetMode>(mode)) {
        case NetMode::TcpServer: return "TCP server";
        case NetMode::TcpClient: return "TCP client";
        case NetMode::UdpServer: return "UDP server";
        case NetMode::UdpClient: return "UDP client";
    }
    return "unknown mode";
}

// Sends what the connection holds; false when the peer is gone.
bool Flush(Conn& c) {
    std::size_t sent = 0;
    while (sent < c.out.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the whole process.
        const ssize_t n = ::send(c.socket.get(), c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    // The unsent rest stays at the front for the next call: if the kernel takes 3000 of 5000
    // bytes, the remaining 2000 go first next time.
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
    return true;
}

// Gives the real port when the system chose one for port 0. If the lookup fails the result is 0,
// and StatusNow then shows the configured port.
std::uint16_t BoundPort(const net::Socket& s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Where a datagram goes: a dotted address or a name of the module's destination.
bool Destination(const std::string& host, std::uint16_t port, sockaddr_in& out) {
    const auto ip = net::ResolveIpv4(host);
    if (!ip) return false;
    out = net::SocketAddress(*ip, port);
    return true;
}

}  // namespace

// lastError is kept on purpose: Open's failure path calls this before Failed, and clearing it here
// would log the same failure again at every retry.
void DataPath::Endpoint::CloseAll() {
    listenSocket.reset();
    udpSocket.reset();
    conns.clear();
    haveUdpPeer = false;
    open = false;
    boundPort = 0;
}

bool DataPath::Endpoint::TcpClient() const { return net.mode == static_cast<std::uint8_t>(NetMode::TcpClient); }

// One slow peer is enough to lag the endpoint, because what is read from any connection is queued
// for all of them.
bool DataPath::Endpoint::Lagging() const {
    return std::any_of(conns.begin(), conns.end(), [](const Conn& c) { return c.out.size() > kOutLimit; });
}

EndpointStatus DataPath::Endpoint::StatusNow() const {
    EndpointStatus s;
    s.module = module;
    s.port = port;
    s.description = std::string(ModeName(net.mode)) + " " + proto::FormatIpv4(net.ip) + ":" +
                    std::to_string(boundPort ? boundPort : net.localPort) + ", " + DescribeSerialDevice(device);
    s.connections = static_cast<int>(
        std::count_if(conns.begin(), conns.end(), [](const Conn& c) { return c.socket && !c.connecting; }));
    // In TCP client mode this is true as soon as Open succeeds, even with no connection yet; the
    // connections count tells the two apart.
    s.up = open;
    s.boundPort = boundPort;
    s.restarts = restartsDone;
    return s;
}

void DataPath::Endpoint::Failed(const Log& log, const std::string& text, Clock::duration wait) {
    // A failure repeated with the same text is logged once; success clears lastError, so the same
    // trouble is logged again if it returns.
    if (text != lastError) Say(log, text);
    lastError = text;
    retryAt = Clock::now() + wait;
}

void DataPath::Endpoint::Open(const Wanted& w, const Log& log) {
    // What went wrong while opening: nothing stays open.
    const auto fail = [&](const std::string& what, int error) {
        const std::string text = what + ": " + std::strerror(error);
        CloseAll();
        Failed(log, text, kOpenRetry);
    };
    CloseAll();
    // Stored before anything can fail, so that the status describes the wanted settings even when
    // opening them did not work.
    net = w;
    const auto mode = static_cast<NetMode>(w.mode);
    const sockaddr_in local = net::SocketAddress(w.ip, w.localPort);
    if (mode == NetMode::TcpServer) {
        net::TcpSocket l = net::ListenTcp(local, 8);
        if (l.failedAt == net::TcpStep::Socket && !l.ok()) return fail("socket", l.error);
        if (!l.ok())
            return fail("cannot listen on " + proto::FormatIpv4(w.ip) + ":" + std::to_string(w.localPort), l.error);
        listenSocket = std::move(l.socket);
        boundPort = BoundPort(listenSocket);
    } else if (mode == NetMode::UdpServer || mode == NetMode::UdpClient) {
        udpSocket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!udpSocket) return fail("socket", errno);
        if (::bind(udpSocket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return fail("cannot bind " + proto::FormatIpv4(w.ip) + ":" + std::to_string(w.localPort), errno);
        boundPort = BoundPort(udpSocket);
    } else if (mode != NetMode::TcpClient) {
        return fail("network mode " + std::to_string(w.mode), EINVAL);
    }
    open = true;
    // Makes a TCP client due to connect at once instead of sitting out a wait left from an earlier
    // failure.
    retryAt = Clock::now();
    lastError.clear();
    if (mode != NetMode::TcpClient)
        Say(log, std::string(ModeName(w.mode)) + " on " + proto::FormatIpv4(w.ip) + ":" + std::to_string(boundPort) +
                     ", " + DescribeSerialDevice(device));
}

void DataPath::Endpoint::ConnectClient(const Log& log) {
    sockaddr_in to{};
    if (!Destination(net.dest, net.destPort, to)) {
        errno = EHOSTUNREACH;
        return Failed(log, "cannot resolve " + net.dest, kOpenRetry);
    }
    const sockaddr_in local = net::SocketAddress(net.ip, 0);  // from the module's own address
    net::TcpSocket made = net::StartConnect(to, &local);
    if (made.failedAt == net::TcpStep::Socket && !made.ok()) return;
    if (made.failedAt == net::TcpStep::Bind)
        return Failed(log, "cannot use " + proto::FormatIpv4(net.ip) + ": " + std::strerror(made.error), kOpenRetry);
    if (!made.socket) {
        retryAt = Clock::now() + kClientRetry;
        return;
    }
    Conn c;
    c.socket = std::move(made.socket);
    // A connect that is still under way is settled later by ServeConnection. One that completed at
    // once is usable immediately and skips that step.
    c.connecting = made.error == EINPROGRESS;
    conns.push_back(std::move(c));
}

// Returns true only when conns gained an entry. That may move the vector's storage, so references
// into conns do not survive the call. UDP traffic returns false.
bool DataPath::Endpoint::ServeSocket(int fd, const proto::Framing& line, std::span<std::uint8_t> buffer) {
    if (listenSocket && fd == listenSocket.get()) {
        net::Socket accepted = net::AcceptTcp(listenSocket);
        if (!accepted) return false;
        conns.push_back({std::move(accepted), false, {}});
        return true;
    }
    // UDP: a datagram in, the device's answer back.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udpSocket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return false;
    const auto echo = SerialEcho(device, line, {buffer.data(), static_cast<std::size_t>(n)});
    if (echo.empty()) return false;
    sockaddr_in to = from;  // a server answers whoever spoke; a client sends to its destination
    if (net.mode == static_cast<std::uint8_t>(NetMode::UdpClient) && !Destination(net.dest, net.destPort, to))
        return false;
    ::sendto(udpSocket.get(), echo.data(), echo.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    return false;
}

bool DataPath::Endpoint::ServeConnection(std::size_t ci, short revents, const proto::Framing& line, const Log& log,
                                         std::span<std::uint8_t> buffer) {
    Conn& c = conns[ci];
    // The entry may already have been closed and be waiting for FlushAndPrune.
    if (!c.socket) return false;
    if (c.connecting) {
        const int err = net::ConnectError(c.socket);
        if (err != 0) {
            c.socket.reset();
            Failed(log,
                   "cannot connect to " + net.dest + ":" + std::to_string(net.destPort) + ": " + std::strerror(err),
                   kClientRetry);
        } else {
            c.connecting = false;
            lastError.clear();
            Say(log, "TCP client connected to " + net.dest + ":" + std::to_string(net.destPort) + ", " +
                         DescribeSerialDevice(device));
        }
        return true;
    }
    bool gone = (revents & (POLLERR | POLLNVAL)) != 0;
    // A hangup is read like data and not treated as the end, so bytes that arrived before the peer
    // closed are still echoed; recv returning 0 then marks it gone.
    if (!gone && (revents & (POLLIN | POLLHUP))) {
        const ssize_t n = ::recv(c.socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            gone = true;
        } else if (n > 0) {
            const auto echo = SerialEcho(device, line, {buffer.data(), static_cast<std::size_t>(n)});
            // What the serial side sends goes to every connection, as on a module.
            for (Conn& to : conns)
                if (to.socket && !to.connecting) to.out.insert(to.out.end(), echo.begin(), echo.end());
        }
    }
    // Only this connection is flushed here. The echo queued for the others leaves when they are
    // served themselves or in FlushAndPrune.
    if (!gone && !c.out.empty()) gone = !Flush(c);
    if (!gone) return false;
    c.socket.reset();
    retryAt = Clock::now() + kClientRetry;
    return true;
}

// Erasing shifts positions, so this must not run while connections are being served by index. It
// also removes entries closed earlier, but the result reports only those whose sending failed
// here.
bool DataPath::Endpoint::FlushAndPrune() {
    bool lost = false;
    for (Conn& c : conns) {
        if (c.socket && !c.connecting && !c.out.empty() && !Flush(c)) {
            c.socket.reset();
            lost = true;
        }
    }
    std::erase_if(conns, [](const Conn& c) { return !c.socket; });
    return lost;
}

}  // namespace orb::sim
