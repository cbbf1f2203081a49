#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace orb::net {

sockaddr_in SocketAddress(const proto::Ipv4& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr, ip.data(), 4);
    return a;
}

std::optional<proto::Ipv4> ResolveIpv4(const std::string& host) {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* list = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
        a = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
        ::freeaddrinfo(list);
    }
    proto::Ipv4 ip{};
    std::memcpy(ip.data(), &a, 4);
    return ip;
}

}  // namespace orb::net
