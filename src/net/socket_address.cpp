/*
 * Builds IPv4 socket addresses and turns text into address bytes, which stay in network order
 * throughout, so they are copied unswapped and only the port is converted.
 */
#include "net/socket_address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "protocol/ipv4.h"

namespace orb::net {

sockaddr_in SocketAddress(const proto::Ipv4& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr, ip.data(), 4);
    return a;
}

std::optional<proto::Ipv4> ResolveIpv4(const std::string& host) {
    if (const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(host)) return ip;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
    proto::Ipv4 ip{};
    // The AF_INET hint is what makes this cast to sockaddr_in valid; later entries are ignored.
    std::memcpy(ip.data(), &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
    ::freeaddrinfo(list);
    return ip;
}

}  // namespace orb::net
