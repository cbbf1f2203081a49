#include "sim/data_path.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/search_answer.h"

namespace orb::sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kOutLimit = 1 << 20;  // stop reading while a peer lags this far behind
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kClientRetry = std::chrono::milliseconds(200);
constexpr auto kOpenRetry = std::chrono::milliseconds(1000);

// The network side a port's configuration asks for.
struct Wanted {
    bool active = false;
    std::uint8_t mode = 0;
    proto::Ipv4 ip{};
    std::uint16_t localPort = 0;
    std::string dest;  // dotted IP, or the domain name
    std::uint16_t destPort = 0;
    friend bool operator==(const Wanted&, const Wanted&) = default;
};

struct Snapshot {
    Wanted net;
    proto::Framing line;
    std::uint64_t restarts = 0;
    bool silent = false;
    Millis silentUntil{0};
};

Snapshot Take(const Simulator& sim, std::size_t i, int port, Millis now) {
    const SimModule& m = sim.modules()[i];
    Snapshot s;
    s.restarts = sim.restarts(i);
    s.silentUntil = sim.silentUntil(i);
    s.silent = now < s.silentUntil;
    if (m.isLegacy()) {
        const auto& r = m.legacy;
        s.net = {true, r.netMode(), r.moduleIp(), r.localPort(), proto::FormatIpv4(r.destIp()), r.destPort()};
        s.line = proto::FramingOf(r);
        return s;
    }
    const proto::PortConfigView p = m.config.port(port == 1 ? 1 : 0);  // "Port 1" is record 1
    // "Port 1" is always there; "Port 2" only while the second port is on.
    const bool active = port == 1 || p.portEnabled();
    s.net = {active,
             p.netMode(),
             m.config.moduleIp(),
             p.localPort(),
             p.useDomain() ? p.domainName() : proto::FormatIpv4(p.destIp()),
             p.destPort()};
    s.line = proto::FramingOf(p);
    return s;
}

const char* ModeName(std::uint8_t mode) {
    switch (static_cast<proto::NetMode>(mode)) {
        case proto::NetMode::TcpServer: return "TCP server";
        case proto::NetMode::TcpClient: return "TCP client";
        case proto::NetMode::UdpServer: return "UDP server";
        case proto::NetMode::UdpClient: return "UDP client";
    }
    return "unknown mode";
}

bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    ::freeaddrinfo(list);
    return true;
}

sockaddr_in Local(const proto::Ipv4& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr, ip.data(), 4);
    return a;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Conn {
    int fd = -1;
    bool connecting = false;
    std::vector<std::uint8_t> out;  // echo not yet taken by the peer
};

}  // namespace

struct DataPath::Endpoint {
    std::size_t module = 0;
    int port = 1;
    SerialDevice device;
    Wanted net;         // what is open now
    bool open = false;  // net is in force (listening, bound, or a client trying)
    std::uint64_t restarts = 0;
    std::uint64_t restartsDone = 0;
    int listenFd = -1, udpFd = -1;
    std::vector<Conn> conns;
    sockaddr_in udpPeer{};
    bool haveUdpPeer = false;
    Clock::time_point retryAt{};
    std::uint16_t boundPort = 0;
    std::string lastError;

    void CloseAll() {
        CloseFd(listenFd);
        CloseFd(udpFd);
        for (Conn& c : conns) CloseFd(c.fd);
        conns.clear();
        haveUdpPeer = false;
        open = false;
        boundPort = 0;
    }
    std::string Name() const { return "module " + std::to_string(module) + " port " + std::to_string(port) + ": "; }
};

DataPath::DataPath(SimServer& server) : server_(server) {
    server_.WithSimulator([&](Simulator& sim) {
        for (std::size_t i = 0; i < sim.modules().size(); ++i) {
            const SimModule& m = sim.modules()[i];
            for (int port = 1; port <= (m.isLegacy() ? 1 : 2); ++port) {
                if (!m.serial[static_cast<std::size_t>(port - 1)]) continue;
                auto e = std::make_unique<Endpoint>();
                e->module = i;
                e->port = port;
                e->device = *m.serial[static_cast<std::size_t>(port - 1)];
                e->restarts = e->restartsDone = sim.restarts(i);
                endpoints_.push_back(std::move(e));
            }
        }
    });
}

DataPath::~DataPath() { Stop(); }

int DataPath::Start(std::string& error) {
    if (!waker_.Ok()) {
        error = "wake-up pipe";
        return EMFILE;
    }
    waker_.Drain();
    stop_.store(false);
    Publish();
    thread_ = std::thread([this] { Loop(); });
    return 0;
}

void DataPath::Stop() {
    stop_.store(true);
    waker_.Wake();
    if (thread_.joinable()) thread_.join();
    for (auto& e : endpoints_) e->CloseAll();
}

std::vector<EndpointStatus> DataPath::Status() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

bool DataPath::WaitFor(const std::function<bool(const std::vector<EndpointStatus>&)>& pred,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(statusMutex_);
    return statusChanged_.wait_for(lock, timeout, [&] { return pred(status_); });
}

void DataPath::Publish() {
    std::vector<EndpointStatus> now;
    for (const auto& e : endpoints_) {
        EndpointStatus s;
        s.module = e->module;
        s.port = e->port;
        s.description = std::string(ModeName(e->net.mode)) + " " + proto::FormatIpv4(e->net.ip) + ":" +
                        std::to_string(e->boundPort ? e->boundPort : e->net.localPort) + ", " +
                        DescribeSerialDevice(e->device);
        s.connections = static_cast<int>(
            std::count_if(e->conns.begin(), e->conns.end(), [](const Conn& c) { return c.fd >= 0 && !c.connecting; }));
        s.up = e->open;
        s.boundPort = e->boundPort;
        s.restarts = e->restartsDone;
        now.push_back(std::move(s));
    }
    {
        std::lock_guard lock(statusMutex_);
        status_ = std::move(now);
    }
    statusChanged_.notify_all();
}

namespace {

// Sends what the connection holds; false when the peer is gone.
bool Flush(Conn& c) {
    std::size_t sent = 0;
    while (sent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
    return true;
}

int TcpSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a module forwards at once
    }
    return fd;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace

void DataPath::Loop() {
    using proto::NetMode;
    auto say = [this](const Endpoint& e, const std::string& what) {
        if (log_) log_(e.Name() + what);
    };
    // What went wrong while opening, said once until it changes.
    auto fail = [&](Endpoint& e, const std::string& what) {
        const std::string text = what + ": " + std::strerror(errno);
        if (text != e.lastError) say(e, text);
        e.lastError = text;
        e.CloseAll();
        e.retryAt = Clock::now() + kOpenRetry;
    };
    auto open = [&](Endpoint& e, const Wanted& w) {
        e.CloseAll();
        e.net = w;
        const auto mode = static_cast<NetMode>(w.mode);
        const sockaddr_in local = Local(w.ip, w.localPort);
        if (mode == NetMode::TcpServer) {
            e.listenFd = TcpSocket();
            if (e.listenFd < 0) return fail(e, "socket");
            if (::bind(e.listenFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return fail(e, "cannot listen on " + proto::FormatIpv4(w.ip) + ":" + std::to_string(w.localPort));
            ::listen(e.listenFd, 8);
            e.boundPort = BoundPort(e.listenFd);
        } else if (mode == NetMode::UdpServer || mode == NetMode::UdpClient) {
            e.udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (e.udpFd < 0) return fail(e, "socket");
            if (::bind(e.udpFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return fail(e, "cannot bind " + proto::FormatIpv4(w.ip) + ":" + std::to_string(w.localPort));
            e.boundPort = BoundPort(e.udpFd);
        } else if (mode != NetMode::TcpClient) {
            errno = EINVAL;
            return fail(e, "network mode " + std::to_string(w.mode));
        }
        e.open = true;
        e.retryAt = Clock::now();
        e.lastError.clear();
        if (mode != NetMode::TcpClient)
            say(e, std::string(ModeName(w.mode)) + " on " + proto::FormatIpv4(w.ip) + ":" +
                       std::to_string(e.boundPort) + ", " + DescribeSerialDevice(e.device));
    };
    auto connectClient = [&](Endpoint& e) {
        sockaddr_in to{};
        if (!Resolve(e.net.dest, e.net.destPort, to)) {
            errno = EHOSTUNREACH;
            const std::string text = "cannot resolve " + e.net.dest;
            if (text != e.lastError) say(e, text);
            e.lastError = text;
            e.retryAt = Clock::now() + kOpenRetry;
            return;
        }
        Conn c;
        c.fd = TcpSocket();
        if (c.fd < 0) return;
        const sockaddr_in local = Local(e.net.ip, 0);  // from the module's own address
        if (::bind(c.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            const std::string text = "cannot use " + proto::FormatIpv4(e.net.ip) + ": " + std::strerror(errno);
            if (text != e.lastError) say(e, text);
            e.lastError = text;
            ::close(c.fd);
            e.retryAt = Clock::now() + kOpenRetry;
            return;
        }
        const int rc = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (rc != 0 && errno != EINPROGRESS) {
            ::close(c.fd);
            e.retryAt = Clock::now() + kClientRetry;
            return;
        }
        c.connecting = rc != 0;
        e.conns.push_back(std::move(c));
    };

    std::vector<Snapshot> snaps(endpoints_.size());
    auto takeAll = [&] {
        server_.WithSimulator([&](Simulator& sim) {
            const Millis now = server_.Elapsed();
            for (std::size_t k = 0; k < endpoints_.size(); ++k)
                snaps[k] = Take(sim, endpoints_[k]->module, endpoints_[k]->port, now);
        });
    };
    // True when the sockets no longer match what the module's configuration asks.
    auto stale = [&](std::size_t k) {
        const Endpoint& e = *endpoints_[k];
        const Snapshot& s = snaps[k];
        if (s.restarts != e.restartsDone || s.silent) return e.open || s.restarts != e.restartsDone;
        if (!s.net.active) return e.open;
        return !e.open || !(s.net == e.net);
    };

    std::vector<pollfd> fds;
    std::vector<std::uint8_t> buffer(kChunk);
    std::vector<std::pair<std::size_t, int>> owners;  // per pollfd: endpoint, connection (-1 listen/udp)
    while (!stop_.load()) {
        takeAll();
        bool changed = false;
        const auto now = Clock::now();
        for (std::size_t k = 0; k < endpoints_.size(); ++k) {
            Endpoint& e = *endpoints_[k];
            const Snapshot& s = snaps[k];
            if (s.restarts != e.restartsDone) {
                say(e, "module restarting, connections dropped");
                e.CloseAll();
                e.restartsDone = s.restarts;
                changed = true;
            }
            if (s.silent || !s.net.active) {
                if (e.open) changed = true;
                e.CloseAll();
                continue;
            }
            if ((!e.open || !(s.net == e.net)) && now >= e.retryAt) {
                open(e, s.net);
                changed = true;
            }
            const bool client = e.open && e.net.mode == static_cast<std::uint8_t>(NetMode::TcpClient);
            if (client && e.conns.empty() && now >= e.retryAt) connectClient(e);
        }
        if (changed) Publish();

        fds.clear();
        owners.clear();
        fds.push_back({waker_.Handle(), POLLIN, 0});
        owners.emplace_back(0, -2);
        auto deadline = now + kTick;
        for (std::size_t k = 0; k < endpoints_.size(); ++k) {
            Endpoint& e = *endpoints_[k];
            const bool lagging =
                std::any_of(e.conns.begin(), e.conns.end(), [](const Conn& c) { return c.out.size() > kOutLimit; });
            for (const int fd : {e.listenFd, e.udpFd}) {
                if (fd < 0) continue;
                fds.push_back({fd, POLLIN, 0});
                owners.emplace_back(k, -1);
            }
            for (std::size_t c = 0; c < e.conns.size(); ++c) {
                const Conn& conn = e.conns[c];
                short events = conn.connecting || !conn.out.empty() ? POLLOUT : 0;
                if (!conn.connecting && !lagging) events |= POLLIN;
                fds.push_back({conn.fd, events, 0});
                owners.emplace_back(k, static_cast<int>(c));
            }
            if (!e.open || (e.conns.empty() && e.net.mode == static_cast<std::uint8_t>(NetMode::TcpClient)))
                deadline = std::min(deadline, std::max(e.retryAt, now));
            const Millis silentLeft = snaps[k].silentUntil - server_.Elapsed();
            if (snaps[k].silent) deadline = std::min(deadline, now + std::max(silentLeft, Millis(0)));
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait))) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;

        // The configuration as it is now, so a port write made while waiting
        // rules the bytes that woke us; a change of sockets goes round first.
        takeAll();
        bool restructure = false;
        for (std::size_t k = 0; k < endpoints_.size(); ++k) restructure = restructure || stale(k);
        if (restructure) continue;

        changed = false;
        for (std::size_t f = 1; f < fds.size(); ++f) {
            if (fds[f].revents == 0) continue;
            Endpoint& e = *endpoints_[owners[f].first];
            const proto::Framing& line = snaps[owners[f].first].line;
            const int ci = owners[f].second;
            if (ci < 0 && fds[f].fd == e.listenFd) {
                const int fd = ::accept4(e.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    e.conns.push_back({fd, false, {}});
                    changed = true;
                }
                continue;
            }
            if (ci < 0) {  // UDP: a datagram in, the device's answer back
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(e.udpFd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0) continue;
                const auto echo = SerialEcho(e.device, line, {buffer.data(), static_cast<std::size_t>(n)});
                if (echo.empty()) continue;
                sockaddr_in to = from;  // a server answers whoever spoke; a client sends to its destination
                if (e.net.mode == static_cast<std::uint8_t>(NetMode::UdpClient) &&
                    !Resolve(e.net.dest, e.net.destPort, to))
                    continue;
                ::sendto(e.udpFd, echo.data(), echo.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
                continue;
            }
            Conn& c = e.conns[static_cast<std::size_t>(ci)];
            if (c.fd < 0) continue;
            if (c.connecting) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0) {
                    errno = err;
                    const std::string text = "cannot connect to " + e.net.dest + ":" + std::to_string(e.net.destPort) +
                                             ": " + std::strerror(err);
                    if (text != e.lastError) say(e, text);
                    e.lastError = text;
                    CloseFd(c.fd);
                    e.retryAt = Clock::now() + kClientRetry;
                } else {
                    c.connecting = false;
                    e.lastError.clear();
                    say(e, "TCP client connected to " + e.net.dest + ":" + std::to_string(e.net.destPort) + ", " +
                               DescribeSerialDevice(e.device));
                }
                changed = true;
                continue;
            }
            bool gone = (fds[f].revents & (POLLERR | POLLNVAL)) != 0;
            if (!gone && (fds[f].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    gone = true;
                } else if (n > 0) {
                    const auto echo = SerialEcho(e.device, line, {buffer.data(), static_cast<std::size_t>(n)});
                    // What the serial side sends goes to every connection, as on a module.
                    for (Conn& to : e.conns)
                        if (to.fd >= 0 && !to.connecting) to.out.insert(to.out.end(), echo.begin(), echo.end());
                }
            }
            if (!gone && !c.out.empty()) gone = !Flush(c);
            if (gone) {
                CloseFd(c.fd);
                e.retryAt = Clock::now() + kClientRetry;
                changed = true;
            }
        }
        // Flush the others that were given echo, and drop closed connections.
        for (auto& e : endpoints_) {
            for (Conn& c : e->conns) {
                if (c.fd >= 0 && !c.connecting && !c.out.empty() && !Flush(c)) {
                    CloseFd(c.fd);
                    changed = true;
                }
            }
            std::erase_if(e->conns, [](const Conn& c) { return c.fd < 0; });
        }
        if (changed) Publish();
    }
}

}  // namespace orb::sim
