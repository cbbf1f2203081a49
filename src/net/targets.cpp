/*
 * Reads target text, expands it to addresses and sorts those by the adapter they leave from.
 * ParseTarget yields either a masked network with a prefix or a name, and a non-empty name is what
 * later steps branch on. ExpandTarget handles the first kind without any lookup, ResolveTargets
 * adds the resolver for the second, and RouteTargets builds on both, asking RouteSource for the
 * local address and matching it to an adapter. Addresses stay in host order between these steps
 * and are swapped only at the socket calls.
 */
#include "net/targets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <set>

#include "net/exchange.h"
#include "net/udp_socket.h"
#include "protocol/ipv4.h"

namespace orb::net {

namespace {

bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can have.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '.') {
            if (label == 0) return false;  // empty label
            label = 0;
            continue;
        }
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
        // Counts the current label only, as a dot sets it back to 0: 63 characters pass, the 64th
        // is refused.
        if (++label > 63) return false;
    }
    return true;
}

bool AllDigitsAndDots(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::uint32_t NetworkOrder(std::uint32_t hostOrder) { return htonl(hostOrder); }

std::string Ipv4Text(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

orb::Result<Target> ParseTarget(std::string_view text) {
    Target target;
    target.text = std::string(text);
    if (text.empty())
        return InvalidError("an empty target: give an address, a range such as 10.0.0.0/24, or a host name");
    const auto slash = text.find('/');
    // Without a slash, find gives npos and substr keeps the whole text.
    const std::string_view address = text.substr(0, slash);
    // Text of digits and dots alone counts as an address even without a slash, so a mistyped one
    // is refused here instead of going to the resolver as a host name.
    if (slash != std::string_view::npos || AllDigitsAndDots(address)) {
        const auto ip = proto::ParseIpv4Text(address);
        if (!ip) return InvalidError(Quoted(text) + " is no IPv4 address");
        int prefix = 32;
        if (slash != std::string_view::npos) {
            const std::string_view p = text.substr(slash + 1);
            const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
            // from_chars stops at the first character it can't use, so `end` must reach the end of
            // the text: "24x" parses as 24 but is refused. The length limit also turns away "024".
            if (p.empty() || p.size() > 2 || ec != std::errc() || end != p.data() + p.size() || prefix > 32) {
                return InvalidError(Quoted(text) + ": the prefix after '/' must be a number from " +
                                    std::to_string(kWidestTargetPrefix) + " to 32");
            }
            if (prefix < kWidestTargetPrefix) {
                return InvalidError(Quoted(text) + " is too wide: a range may be at most /" +
                                    std::to_string(kWidestTargetPrefix) + " (" +
                                    std::to_string(1u << (32 - kWidestTargetPrefix)) + " addresses)");
            }
        }
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        target.network = proto::Ipv4Value(*ip) & mask;
        target.prefix = prefix;
        return target;
    }
    if (!IsHostName(text)) return InvalidError(Quoted(text) + " is no address, range or host name");
    target.name = std::string(text);
    return target;
}

std::vector<std::uint32_t> ExpandTarget(const Target& target) {
    std::vector<std::uint32_t> out;
    if (!target.name.empty()) return out;
    // A /31 has no network or broadcast address to set aside; the general path below would start
    // at offset 1 and lose its first address.
    if (target.prefix >= 31) {
        const std::uint32_t count = target.prefix == 32 ? 1 : 2;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(target.network + i);
        return out;
    }
    const std::uint32_t size = std::uint32_t{1} << (32 - target.prefix);
    out.reserve(size - 1);
    // Offset 0, the network address, is left out. A /28 has size 16: offsets 1 to 14 come from
    // this loop and 15 follows, which makes the 15 entries reserved above.
    for (std::uint32_t i = 1; i < size - 1; ++i) out.push_back(target.network + i);
    out.push_back(target.network + size - 1);  // the directed broadcast, last
    return out;
}

orb::Result<std::vector<std::uint32_t>> ResolveTargets(const std::vector<Target>& targets) {
    std::vector<std::uint32_t> out;
#ifdef _WIN32
    {
        Socket probe;  // Winsock must be started before a name is looked up
        (void)detail::CreateUdpSocket(probe);
    }
#endif
    // The set only answers whether an address was seen; the vector is kept beside it because a set
    // would sort the addresses and lose the targets' order.
    std::set<std::uint32_t> seen;
    const auto add = [&](std::uint32_t a) {
        if (seen.insert(a).second) out.push_back(a);
    };
    for (const Target& t : targets) {
        if (t.name.empty()) {
            for (std::uint32_t a : ExpandTarget(t)) add(a);
            continue;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Naming one socket type keeps the resolver from listing the same address once for each
        // type.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(t.name.c_str(), nullptr, &hints, &found);
        if (rc != 0 || found == nullptr) {
            std::string why = "the host name " + Quoted(t.name) + " does not resolve to an IPv4 address";
#ifndef _WIN32
            if (rc != 0) why += std::string(" (") + ::gai_strerror(rc) + ")";
#endif
            if (found) ::freeaddrinfo(found);
            // The first name that fails ends the call, and the addresses gathered so far are
            // dropped with it.
            return InvalidError(std::move(why));
        }
        for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET) continue;
            const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            add(ntohl(sin->sin_addr.s_addr));
        }
        ::freeaddrinfo(found);
    }
    return out;
}

std::uint32_t RouteSource(std::uint32_t destination) {
    Socket probe;
    if (detail::CreateUdpSocket(probe) != 0) return 0;  // starts Winsock where it must be started
#ifdef _WIN32
    const SOCKET s = static_cast<SOCKET>(probe.get());
    using Length = int;
#else
    const int s = probe.get();
    using Length = socklen_t;
#endif
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kModulePort);
    to.sin_addr.s_addr = htonl(destination);
    // Stays 0 when connect or getsockname fails, and RouteTargets reads 0 as no route.
    std::uint32_t source = 0;
    // Connecting a datagram socket only asks the routing table: nothing is sent.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        sockaddr_in local{};
        Length length = sizeof local;
        // The connect made the system pick a local address for this unbound socket; getsockname
        // reads that choice back.
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0) source = ntohl(local.sin_addr.s_addr);
    }
    return source;
}

orb::Result<TargetsByAdapter> RouteTargets(const std::vector<Target>& targets, const std::vector<Adapter>& adapters) {
    TargetsByAdapter out;
    std::map<std::string, std::set<std::uint32_t>> seen;
    // Files a whole address list under one adapter, chosen by routing `probe` alone. It returns an
    // error or nullopt, and the callers below stop at the first error, so no partial map gets out.
    const auto place = [&](const Target& t, std::uint32_t probe,
                           const std::vector<std::uint32_t>& addresses) -> std::optional<orb::Error> {
        const std::uint32_t source = RouteSource(probe);
        if (source == 0) return InvalidError("no route to " + Ipv4Text(probe) + " (target \"" + t.text + "\")");
        const std::string sourceText = Ipv4Text(source);
        const auto a =
            std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& ad) { return ad.ipv4 == sourceText; });
        // The match is on address text, so an adapter counts only if its ipv4 is written just as
        // Ipv4Text writes it.
        if (a == adapters.end()) {
            return InvalidError("target \"" + t.text + "\" is reached from " + sourceText +
                                ", which is not an adapter this command may use");
        }
        // Indexing creates the entry on first use, so adapters that no target leaves from don't
        // appear in the result. Duplicates are tracked per adapter, across targets.
        auto& mine = out[a->name];
        auto& known = seen[a->name];
        for (std::uint32_t addr : addresses)
            if (known.insert(addr).second) mine.push_back(addr);
        return std::nullopt;
    };
    for (const Target& t : targets) {
        if (t.name.empty()) {
            const std::vector<std::uint32_t> addresses = ExpandTarget(t);
            if (auto err = place(t, addresses.front(), addresses)) return *err;
            continue;
        }
        const auto resolved = ResolveTargets({t});
        if (!resolved) return resolved.error();
        // Each address of a name is routed by itself, so one name can be spread over several
        // adapters.
        for (std::uint32_t addr : *resolved)
            if (auto err = place(t, addr, {addr})) return *err;
    }
    return out;
}

}  // namespace orb::net
