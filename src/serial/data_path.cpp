#include "serial/data_path.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket_address.h"
#include "protocol/search_answer.h"

namespace orb::serial {

namespace {

using Clock = std::chrono::steady_clock;

std::string Text(const proto::Ipv4& ip, std::uint16_t port) {
    return proto::FormatIpv4(ip) + ":" + std::to_string(port);
}

// Waits for fd to become ready for `events` until the deadline; false on time-out.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

std::string Seconds(std::chrono::milliseconds t) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(t.count()) / 1000.0);
    return text;
}

ConnectResult Failed(client::DataFailure why, std::string message) { return {std::nullopt, why, std::move(message)}; }

}  // namespace

Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

net::DataFlow FlowOf(const DataConnection& c, bool stream) { return FlowOfSocket(c.socket.fd(), stream); }

net::DataFlow FlowOfSocket(int fd, bool stream) {
    net::DataFlow flow;
    flow.stream = stream;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        std::memcpy(flow.hostIp.data(), &a.sin_addr, 4);
        flow.hostPort = ntohs(a.sin_port);
    }
    len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        std::memcpy(flow.moduleIp.data(), &a.sin_addr, 4);
        flow.modulePort = ntohs(a.sin_port);
    }
    return flow;
}

ConnectResult ConnectDataPath(const client::DataTarget& t, Socket& listener, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const sockaddr_in module = net::SocketAddress(t.moduleIp, t.localPort);
    const std::string moduleText = Text(t.moduleIp, t.localPort);
    int on = 1;
    switch (t.mode) {
        case proto::NetMode::TcpServer: {
            Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!s.valid()) return Failed(client::DataFailure::Socket, std::string("socket: ") + std::strerror(errno));
            ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            int err = 0;
            if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&module), sizeof module) != 0) {
                err = errno;
                if (err == EINPROGRESS) {
                    if (!WaitFor(s.fd(), POLLOUT, deadline))
                        return Failed(client::DataFailure::NoAnswer,
                                      "no connection to " + moduleText + " within " + Seconds(timeout) +
                                          " (the module is off the network, or something drops the traffic)");
                    socklen_t len = sizeof err;
                    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
                }
            }
            if (err == ECONNREFUSED)
                return Failed(client::DataFailure::Refused, "connection refused by " + moduleText +
                                                                ": nothing listens on the module's port (restarting?)");
            if (err != 0)
                return Failed(client::DataFailure::NoAnswer,
                              "cannot connect to " + moduleText + ": " + std::strerror(err));
            return {DataConnection{std::move(s), moduleText}, client::DataFailure::None, {}};
        }
        case proto::NetMode::TcpClient: {
            const std::string here = Text(t.hostIp, t.destPort);
            if (!listener.valid()) {
                Socket l(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
                ::setsockopt(l.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                const sockaddr_in at = net::SocketAddress(t.hostIp, t.destPort);
                if (!l.valid() || ::bind(l.fd(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
                    ::listen(l.fd(), 4) != 0)
                    return Failed(client::DataFailure::Socket,
                                  "cannot listen on " + here + ": " + std::strerror(errno));
                listener = std::move(l);
            }
            // Only the module may take the place: anyone else is turned away.
            while (WaitFor(listener.fd(), POLLIN, deadline)) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                Socket s(
                    ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!s.valid()) continue;
                if (std::memcmp(&from.sin_addr, t.moduleIp.data(), 4) != 0) continue;
                ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return {DataConnection{std::move(s), Text(t.moduleIp, ntohs(from.sin_port))},
                        client::DataFailure::None,
                        {}};
            }
            return Failed(client::DataFailure::NoAnswer, "the module did not connect to " + here + " within " +
                                                             Seconds(timeout) +
                                                             " (its client retries at its own pace)");
        }
        case proto::NetMode::UdpServer:
        case proto::NetMode::UdpClient: {
            Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!s.valid()) return Failed(client::DataFailure::Socket, std::string("socket: ") + std::strerror(errno));
            if (t.mode == proto::NetMode::UdpClient) {  // the module sends to its destination: here
                ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                const sockaddr_in at = net::SocketAddress(t.hostIp, t.destPort);
                if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
                    return Failed(client::DataFailure::Socket,
                                  "cannot bind " + Text(t.hostIp, t.destPort) + ": " + std::strerror(errno));
            }
            if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&module), sizeof module) != 0)
                return Failed(client::DataFailure::NoAnswer,
                              "cannot reach " + moduleText + ": " + std::strerror(errno));
            return {DataConnection{std::move(s), moduleText}, client::DataFailure::None, {}};
        }
    }
    return Failed(client::DataFailure::BadMode, "unknown network mode");
}

}  // namespace orb::serial
