/*
 * Opens the socket that carries a module's serial data and reports that socket's two ends.
 * ConnectDataPath picks by the target's mode whether this host dials the module, waits for the
 * module to dial in, or sets up a datagram socket, and returns either a connection or a failure
 * with a message for the operator. The listening socket stays with the caller between calls, so a
 * later call can go on accepting on it. The flow functions ask the kernel for both addresses of a
 * socket that is already connected.
 */
#include "serial/data_path.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket_address.h"
#include "net/tcp.h"
#include "protocol/search_answer.h"

namespace orb::serial {

namespace {

using Clock = std::chrono::steady_clock;

std::string Text(const proto::Ipv4& ip, std::uint16_t port) {
    return proto::FormatIpv4(ip) + ":" + std::to_string(port);
}

std::string Seconds(std::chrono::milliseconds t) {
    char text[32];
    // %g drops trailing zeros: 1500 ms gives "1.5 s", 2000 ms gives "2 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(t.count()) / 1000.0);
    return text;
}

ConnectResult Failed(DataFailure why, std::string message) { return {std::nullopt, why, std::move(message)}; }

}  // namespace

net::DataFlow FlowOf(const DataConnection& c, bool stream) { return FlowOfSocket(c.socket.get(), stream); }

net::DataFlow FlowOfSocket(int fd, bool stream) {
    net::DataFlow flow;
    flow.stream = stream;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        // The address is already in network order, so its four bytes copy straight into dotted
        // order; the port needs ntohs. If the call fails, this end keeps the flow's default
        // values.
        std::memcpy(flow.hostIp.data(), &a.sin_addr, 4);
        flow.hostPort = ntohs(a.sin_port);
    }
    // getsockname has overwritten len with the size it filled in, so it is set again before the
    // next call.
    len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        std::memcpy(flow.moduleIp.data(), &a.sin_addr, 4);
        flow.modulePort = ntohs(a.sin_port);
    }
    return flow;
}

ConnectResult ConnectDataPath(const DataTarget& t, net::Socket& listener, std::chrono::milliseconds timeout,
                              int stopFd) {
    // Bounds the accept loop below. ConnectTcp gets the whole timeout itself, and the UDP modes do
    // not wait.
    const auto deadline = Clock::now() + timeout;
    const sockaddr_in module = net::SocketAddress(t.moduleIp, t.localPort);
    const std::string moduleText = Text(t.moduleIp, t.localPort);
    int on = 1;
    switch (t.mode) {
        case proto::NetMode::TcpServer: {
            net::TcpSocket c = net::ConnectTcp(module, timeout, stopFd);
            // A stopped wait also fails at the Wait step, so it is told apart by EINTR first; the
            // later Wait test would report it as a time-out.
            if (c.failedAt == net::TcpStep::Wait && c.error == EINTR)
                return Failed(DataFailure::Interrupted, "interrupted while connecting to " + moduleText);
            if (c.ok()) return {DataConnection{std::move(c.socket), moduleText}, DataFailure::None, {}};
            if (c.failedAt == net::TcpStep::Socket)
                return Failed(DataFailure::Socket, std::string("socket: ") + std::strerror(c.error));
            if (c.failedAt == net::TcpStep::Wait)
                return Failed(DataFailure::NoAnswer,
                              "no connection to " + moduleText + " within " + Seconds(timeout) +
                                  " (the module is off the network, or something drops the traffic)");
            // A refusal means that something answered at that address, which is worth a different
            // hint than silence.
            if (c.error == ECONNREFUSED)
                return Failed(DataFailure::Refused, "connection refused by " + moduleText +
                                                        ": nothing listens on the module's port (restarting?)");
            return Failed(DataFailure::NoAnswer, "cannot connect to " + moduleText + ": " + std::strerror(c.error));
        }
        case proto::NetMode::TcpClient: {
            const std::string here = Text(t.hostIp, t.destPort);
            // A valid listener is used as it is, without comparing its address with the target's,
            // so it must have been made for the same hostIp and destPort. When listening fails, it
            // stays not valid and the next call tries again.
            if (!listener.valid()) {
                net::TcpSocket l = net::ListenTcp(net::SocketAddress(t.hostIp, t.destPort));
                if (!l.ok())
                    return Failed(DataFailure::Socket, "cannot listen on " + here + ": " + std::strerror(l.error));
                listener = std::move(l.socket);
            }
            // Only the module may take the place: anyone else is turned away.
            while (net::WaitReadable(listener, deadline, stopFd)) {
                sockaddr_in from{};
                net::Socket s = net::AcceptTcp(listener, &from);
                // A client may give up between the readiness and the accept; the wait then goes on
                // against the same deadline.
                if (!s.valid()) continue;
                // Just the address is compared, as the module may dial from any source port. The
                // port it did use goes into the peer text.
                if (std::memcmp(&from.sin_addr, t.moduleIp.data(), 4) != 0) continue;
                return {DataConnection{std::move(s), Text(t.moduleIp, ntohs(from.sin_port))}, DataFailure::None, {}};
            }
            // The wait ends without a client either at the deadline or early through stopFd, and
            // the clock tells which.
            if (Clock::now() < deadline)
                return Failed(DataFailure::Interrupted,
                              "interrupted while waiting for the module to connect to " + here);
            return Failed(DataFailure::NoAnswer, "the module did not connect to " + here + " within " +
                                                     Seconds(timeout) + " (its client retries at its own pace)");
        }
        case proto::NetMode::UdpServer:
        case proto::NetMode::UdpClient: {
            net::Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!s.valid()) return Failed(DataFailure::Socket, std::string("socket: ") + std::strerror(errno));
            // In UdpServer mode the socket is not bound here, so the kernel picks the local port
            // at connect. In UdpClient mode it must be bound to destPort, or the module's
            // datagrams would not reach it.
            if (t.mode == proto::NetMode::UdpClient) {  // the module sends to its destination: here
                ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                const sockaddr_in at = net::SocketAddress(t.hostIp, t.destPort);
                if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
                    return Failed(DataFailure::Socket,
                                  "cannot bind " + Text(t.hostIp, t.destPort) + ": " + std::strerror(errno));
            }
            // Connecting a datagram socket sends nothing. It fixes the destination and makes the
            // kernel drop datagrams from other senders, so success here does not show that the
            // module is there.
            if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&module), sizeof module) != 0)
                return Failed(DataFailure::NoAnswer, "cannot reach " + moduleText + ": " + std::strerror(errno));
            return {DataConnection{std::move(s), moduleText}, DataFailure::None, {}};
        }
    }
    return Failed(DataFailure::BadMode, "unknown network mode");
}

}  // namespace orb::serial
