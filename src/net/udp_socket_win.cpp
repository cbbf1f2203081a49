// Winsock variant of udp_socket.cpp. Sockets travel as int like POSIX
// descriptors: Winsock handles are small kernel handle values, and the
// engine's atomics and the Link keep their shape. Error numbers are
// WSAGetLastError() codes, in the same messages as on Linux.
#include "net/udp_socket.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "protocol/ipv4.h"

namespace orb::net::detail {

namespace {

SOCKET S(int fd) { return static_cast<SOCKET>(fd); }

sockaddr_in MakeAddress(std::uint32_t networkOrder, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = networkOrder;
    return a;
}

// Once per process; never cleaned up, the process ends first.
int StartWinsock() {
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

}  // namespace

int CreateUdpSocket(Socket& out) {
    out.reset();
    if (int err = StartWinsock()) return err;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return ::WSAGetLastError();
    out.reset(static_cast<int>(s));
    // A datagram to a port nobody listens on would otherwise make the next
    // receive fail with WSAECONNRESET (the ICMP answer), ending a search.
    BOOL report = FALSE;
    DWORD returned = 0;
    (void)::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return 0;
}

void SetReceiveTimeout(int fd, int milliseconds) {
    const DWORD ms = static_cast<DWORD>(milliseconds);
    (void)::setsockopt(S(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

void EnlargeReceiveBuffer(int fd, int bytes) {
    (void)::setsockopt(S(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

int ReceiveBufferSize(int fd) {
    int size = 0;
    int length = sizeof size;
    return ::getsockopt(S(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &length) == 0 ? size : 0;
}

void AllowBroadcast(int fd) {
    BOOL on = TRUE;
    (void)::setsockopt(S(fd), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
}

bool ParseIpv4(const std::string& text, std::uint32_t& networkOrder) {
    const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(text);
    if (!ip) return false;
    networkOrder = htonl(proto::Ipv4Value(*ip));
    return true;
}

int BindTransactionSocket(int fd, const std::string& hostIp, const std::string& ifname, std::uint16_t port) {
    // A Windows socket bound to the adapter's address receives the
    // datagrams to 255.255.255.255 on that adapter as well, and its sends
    // leave from that adapter: no wildcard bind, no interface pinning.
    (void)ifname;
    std::uint32_t host = 0;
    if (!ParseIpv4(hostIp, host)) return WSAEADDRNOTAVAIL;
    const sockaddr_in local = MakeAddress(host, port);
    if (::bind(S(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return ::WSAGetLastError();
    return 0;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    int len = sizeof a;
    if (::getsockname(S(fd), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

int OpenModuleSocket(Socket& out, const std::string& bindIp, std::uint16_t port, ModuleSocketStep& failedAt) {
    failedAt = ModuleSocketStep::Socket;
    if (int err = CreateUdpSocket(out)) return err;
    const SOCKET s = S(out.get());
    const BOOL on = TRUE;
    (void)::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    const int buffer = 4 << 20;
    (void)::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    u_long nonBlocking = 1;
    (void)::ioctlsocket(s, FIONBIO, &nonBlocking);
    failedAt = ModuleSocketStep::Address;
    std::uint32_t ip = 0;
    if (!ParseIpv4(bindIp, ip)) return WSAEINVAL;
    failedAt = ModuleSocketStep::Bind;
    const sockaddr_in local = MakeAddress(ip, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return ::WSAGetLastError();
    return 0;
}

std::string ErrorText(int error) { return "error " + std::to_string(error); }

int SendFrom(int fd, std::uint32_t source, int ifindex, const sockaddr_in& to, std::span<const std::uint8_t> data,
             SendWait wait) {
    (void)source;  // the bound address decides both
    (void)ifindex;
    (void)wait;  // Winsock queues a datagram for an unresolved neighbour without holding the send
    const int n = ::sendto(S(fd), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
}

int SendDatagram(int fd, const std::string& hostIp, int ifindex, std::uint32_t destination, std::uint16_t port,
                 std::span<const std::uint8_t> data, SendWait wait) {
    std::uint32_t source = 0;
    if (!ParseIpv4(hostIp, source)) source = 0;
    return SendFrom(fd, source, ifindex, MakeAddress(destination, port), data, wait);
}

bool IsDestinationSendError(int error) {
    return error == WSAEWOULDBLOCK || error == WSAENOBUFS || error == WSAEHOSTUNREACH || error == WSAEHOSTDOWN ||
           error == WSAENETUNREACH;
}

Received ReceiveDatagram(int fd, int wakeFd, int timeoutMs, int ifindex, std::span<std::uint8_t> buffer) {
    const Listened one{fd, ifindex};
    return ReceiveAny(std::span<const Listened>(&one, 1), wakeFd, timeoutMs, buffer);
}

Received ReceiveAny(std::span<const Listened> sockets, int wakeFd, int timeoutMs, std::span<std::uint8_t> buffer,
                    std::size_t first) {
    // The bound address already limits each socket's arrivals to its adapter.
    using Clock = std::chrono::steady_clock;
    const std::size_t count = std::min<std::size_t>(sockets.size(), 63);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) left = 0;
        fd_set readable;
        FD_ZERO(&readable);
        for (std::size_t i = 0; i < count; ++i) FD_SET(S(sockets[i].fd), &readable);
        if (wakeFd >= 0) FD_SET(S(wakeFd), &readable);
        timeval tv{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
        const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
        if (ready == SOCKET_ERROR) return {ReceiveStatus::Error, 0, ::WSAGetLastError()};
        if (wakeFd >= 0 && FD_ISSET(S(wakeFd), &readable)) return {ReceiveStatus::Woken, 0, 0};
        if (ready == 0) return {ReceiveStatus::Timeout, 0, 0};

        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = (first + k) % count;
            if (!FD_ISSET(S(sockets[i].fd), &readable)) continue;
            sockaddr_in from{};
            int fromLen = sizeof from;
            const int n = ::recvfrom(S(sockets[i].fd), reinterpret_cast<char*>(buffer.data()),
                                     static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n == SOCKET_ERROR) {
                const int err = ::WSAGetLastError();
                // A datagram longer than the buffer: its first bytes are in the
                // buffer, the rest is gone. Junk for the caller to drop, as on
                // Linux; never the end of the wait.
                if (err == WSAEMSGSIZE) return {ReceiveStatus::Datagram, buffer.size(), 0, true, i};
                if (err == WSAEWOULDBLOCK || err == WSAETIMEDOUT || err == WSAEINTR || err == WSAECONNRESET) continue;
                return {ReceiveStatus::Error, 0, err, false, i};
            }
            return {ReceiveStatus::Datagram, static_cast<std::size_t>(n), 0, false, i};
        }
    }
}

bool ReadableNow(int fd) {
    if (fd < 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(S(fd), &readable);
    timeval tv{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &tv) > 0 && FD_ISSET(S(fd), &readable);
}

bool AddressInUse(int error) { return error == WSAEADDRINUSE; }

}  // namespace orb::net::detail
