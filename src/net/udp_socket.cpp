/*
 * Creates, binds, sends on and waits on IPv4 datagram sockets through POSIX calls, mostly handing
 * errno back as the result. On Linux a transaction socket is bound to the wildcard address, so its
 * tie to one adapter is restored elsewhere: SendFrom attaches source and interface to the
 * datagram, and ReadOne compares the arrival interface with the expected one. ReceiveAny polls the
 * sockets and the wake descriptor against one deadline and leaves the reading to ReadOne.
 * Addresses travel in network byte order, ports in host order until MakeAddress.
 */
#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "protocol/ipv4.h"

namespace orb::net::detail {

namespace {

sockaddr_in MakeAddress(std::uint32_t networkOrder, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = networkOrder;
    return a;
}

}  // namespace

int CreateUdpSocket(Socket& out) {
    // SOCK_CLOEXEC sets the flag in the same call, so a fork and exec on another thread cannot
    // inherit the descriptor in between.
    out.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    return out ? 0 : errno;
}

void SetReceiveTimeout(int fd, int milliseconds) {
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us, as tv_usec must stay below one million. A value of 0
    // means no time-out at all.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void EnlargeReceiveBuffer(int fd, int bytes) {
    // Thousands of modules answer a search within a fraction of a second; a
    // default-sized buffer overflows whenever the worker is descheduled for a
    // few milliseconds, and every datagram dropped there is a module missing
    // from the list. The forced size needs CAP_NET_ADMIN; otherwise the
    // system's maximum applies.
#ifdef SO_RCVBUFFORCE
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return;
#endif
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int ReceiveBufferSize(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    // Linux reports twice the size that was set, since it counts its own bookkeeping: 4 MiB
    // granted reads back as 8 MiB.
    return ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size : 0;
}

void AllowBroadcast(int fd) {
    int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

bool ParseIpv4(const std::string& text, std::uint32_t& networkOrder) {
    const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(text);
    // The output keeps its old value on failure, so callers must check the result or preset it.
    if (!ip) return false;
    networkOrder = htonl(proto::Ipv4Value(*ip));
    return true;
}

int BindTransactionSocket(int fd, const std::string& hostIp, const std::string& ifname, std::uint16_t port) {
    std::uint32_t host = 0;
    if (!ParseIpv4(hostIp, host)) return EADDRNOTAVAIL;
#ifdef __linux__
    // A socket bound to a unicast address never sees datagrams to
    // 255.255.255.255, and modules may answer by broadcast. So: prove the
    // address is ours with a throw-away bind, then take the wildcard address.
    {
        Socket probe;
        if (int err = CreateUdpSocket(probe)) return err;
        // Port 0 lets the probe take any free port, so it cannot collide with a socket already
        // using the real one.
        const sockaddr_in probeAddr = MakeAddress(host, 0);
        if (::bind(probe.get(), reinterpret_cast<const sockaddr*>(&probeAddr), sizeof probeAddr) != 0) return errno;
    }

    if (!ifname.empty()) {
        // Needs CAP_NET_RAW; without it the arrival filter in ReceiveDatagram
        // keeps other interfaces' traffic out.
        (void)::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), static_cast<socklen_t>(ifname.size()));
    }
    // ReadOne needs this option: without the control message it cannot tell the arrival interface
    // and lets the datagram through.
    int on = 1;
    (void)::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in local = MakeAddress(htonl(INADDR_ANY), port);
#else
    (void)ifname;
    sockaddr_in local = MakeAddress(host, port);
#endif
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;
    return 0;
}

// Tells which port the kernel picked after a bind to port 0; 0 when the query fails.
std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

int OpenModuleSocket(Socket& out, const std::string& bindIp, std::uint16_t port, ModuleSocketStep& failedAt) {
    // Set ahead of each step, so an early return leaves the name of the failed one. After success
    // it still reads Bind, so the return value has to be checked first.
    failedAt = ModuleSocketStep::Socket;
    if (int err = CreateUdpSocket(out)) return err;
    const int fd = out.get();
    int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const int buffer = 4 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    failedAt = ModuleSocketStep::Address;
    std::uint32_t ip = 0;
    if (!ParseIpv4(bindIp, ip)) return EINVAL;
    failedAt = ModuleSocketStep::Bind;
    const sockaddr_in local = MakeAddress(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;
    return 0;
}

// strerror may reuse its buffer; the returned string is a copy.
std::string ErrorText(int error) { return std::strerror(error); }

int SendFrom(int fd, std::uint32_t source, int ifindex, const sockaddr_in& to, std::span<const std::uint8_t> data,
             SendWait wait) {
    // With Never, a full send buffer gives EAGAIN instead of blocking, which
    // IsDestinationSendError accepts as no fault of the socket.
    const int flags = MSG_NOSIGNAL | (wait == SendWait::Never ? MSG_DONTWAIT : 0);
#ifdef __linux__
    iovec iov{const_cast<std::uint8_t*>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Aligned because it is accessed as a cmsghdr. CMSG_SPACE includes the trailing padding and
    // CMSG_LEN does not: on 64-bit Linux the 12-byte in_pktinfo gives 32 and 28.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (source != 0 || ifindex > 0) {
        // Source address and outgoing interface of the chosen adapter, also
        // for the limited broadcast, which routing alone would not place.
        msg.msg_control = control;
        // Has to be set before CMSG_FIRSTHDR, which returns null when the length has no room for a
        // header.
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = ifindex;
        info.ipi_spec_dst.s_addr = source;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t n = ::sendmsg(fd, &msg, flags);
#else
    (void)source;
    (void)ifindex;
    ssize_t n = ::sendto(fd, data.data(), data.size(), flags, reinterpret_cast<const sockaddr*>(&to), sizeof to);
#endif
    // A datagram goes out whole or not at all, so there is no partial send to resume.
    return n < 0 ? errno : 0;
}

int SendDatagram(int fd, const std::string& hostIp, int ifindex, std::uint32_t destination, std::uint16_t port,
                 std::span<const std::uint8_t> data, SendWait wait) {
    std::uint32_t source = 0;
    // An address that does not parse is no error here: the source stays 0 and is left to routing.
    if (!ParseIpv4(hostIp, source)) source = 0;
    return SendFrom(fd, source, ifindex, MakeAddress(destination, port), data, wait);
}

bool IsDestinationSendError(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EHOSTUNREACH || error == EHOSTDOWN ||
           error == ENETUNREACH;
}

Received ReceiveDatagram(int fd, int wakeFd, int timeoutMs, int ifindex, std::span<std::uint8_t> buffer) {
    const Listened one{fd, ifindex};
    return ReceiveAny(std::span<const Listened>(&one, 1), wakeFd, timeoutMs, buffer);
}

namespace {

// One datagram from a readable socket; nullopt when there was none after all
// or it came in on another interface than the socket listens to.
std::optional<Received> ReadOne(const Listened& s, std::span<std::uint8_t> buffer) {
    iovec iov{buffer.data(), buffer.size()};
    sockaddr_in from{};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
#ifdef __linux__
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
#endif
    // poll can report a datagram that the kernel then discards, for example over a bad checksum. A
    // blocking read would then hang past the caller's deadline.
    ssize_t n = ::recvmsg(s.fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
        return Received{ReceiveStatus::Error, 0, errno};
    }
#ifdef __linux__
    // recvmsg has already taken the datagram off the queue, so returning nullopt below drops it.
    // Its bytes stay in the buffer, whose content therefore counts only with status Datagram.
    if (s.ifindex != 0) {
        bool foreign = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                foreign = info.ipi_ifindex != s.ifindex;
            }
        }
        if (foreign) return std::nullopt;  // another segment's traffic: not ours to judge
    }
#endif
    // A datagram longer than the buffer arrives cut, flagged: the caller
    // drops it as junk (it is no frame), and the wait goes on.
    return Received{ReceiveStatus::Datagram, static_cast<std::size_t>(n), 0, (msg.msg_flags & MSG_TRUNC) != 0};
}

}  // namespace

Received ReceiveAny(std::span<const Listened> sockets, int wakeFd, int timeoutMs, std::span<std::uint8_t> buffer,
                    std::size_t first) {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kMax = 64;
    const std::size_t count = std::min(sockets.size(), kMax);
    // Fixed once, so dropped datagrams cannot prolong the wait: if one arrives 200 ms into a 500
    // ms wait, the next poll gets about 300 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[kMax + 1];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // poll takes a negative time-out as endless. With 0 it still looks once for datagrams that
        // have already arrived.
        if (left < 0) left = 0;
        for (std::size_t i = 0; i < count; ++i) fds[i] = {sockets[i].fd, POLLIN, 0};
        fds[count] = {wakeFd, POLLIN, 0};
        int ready = ::poll(fds, static_cast<nfds_t>(wakeFd >= 0 ? count + 1 : count), static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {ReceiveStatus::Error, 0, errno};
        }
        // Checked before the sockets, so a stop wins over waiting datagrams. The wake is not
        // consumed here and fires again until it is drained.
        if (wakeFd >= 0 && (fds[count].revents & POLLIN)) return {ReceiveStatus::Woken, 0, 0};
        if (ready == 0) return {ReceiveStatus::Timeout, 0, 0};
        for (std::size_t k = 0; k < count; ++k) {
            // With first 5 and three sockets the order is 2, 0, 1. With no sockets the loop body
            // never runs, so there is no division by zero.
            const std::size_t i = (first + k) % count;
            // Tests for any event, not just POLLIN: a pending socket error is then fetched by
            // recvmsg instead of making poll return again and again.
            if (fds[i].revents == 0) continue;
            if (std::optional<Received> r = ReadOne(sockets[i], buffer)) {
                r->index = i;
                return *r;
            }
        }
    }
}

bool ReadableNow(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A failed poll counts as not readable, and nothing is read from the descriptor.
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool AddressInUse(int error) { return error == EADDRINUSE; }

}  // namespace orb::net::detail
