// IPv4 socket addresses, the one builder of them: this host's side (the data
// path, the bridge) and the simulated modules' side. POSIX sockets and
// Winsock alike.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/bytes.h"

namespace orb::net {

// The address and port as a socket takes them.
sockaddr_in SocketAddress(const proto::Ipv4& ip, std::uint16_t port);

// A dotted address as it is, or a host name's first IPv4 address from the
// resolver; nullopt when it is neither.
std::optional<proto::Ipv4> ResolveIpv4(const std::string& host);

}  // namespace orb::net
