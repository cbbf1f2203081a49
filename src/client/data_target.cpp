/*
 * Works out from a stored configuration how this host must reach a port's data path, or why it
 * cannot. DataTargetOf copies the fields of either generation into one DataTarget, checks the mode
 * and, for client modes, resolves the destination and tests it with IsHostAddress. The first check
 * that fails returns without a target, with a reason and, where a setting can cure it, a fix.
 * Nothing is connected here.
 */
#include "client/data_target.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "config/fields.h"
#include "config/write_rules.h"
#include "net/socket_address.h"
#include "net/udp_socket.h"
#include "protocol/search_answer.h"

namespace orb::client {

namespace {

std::string Text(const proto::Ipv4& ip, std::uint16_t port) {
    return proto::FormatIpv4(ip) + ":" + std::to_string(port);
}

// The mode's name in the field table, whose list is in the stored order.
std::string ModeWords(proto::NetMode m) {
    const auto i = static_cast<std::size_t>(m);
    // A value past the end of the list gives "?" instead of an out-of-range read.
    return i < config::kModeNames.size() ? std::string(config::kModeNames[i]) : "?";
}

}  // namespace

std::string DataTarget::Describe() const {
    // Shows the destination as configured, so a domain appears by its name and not as the resolved
    // hostIp.
    if (hostListens()) return ModeWords(mode) + " to " + dest + ":" + std::to_string(destPort);
    return ModeWords(mode) + " " + Text(moduleIp, localPort);
}

bool IsHostAddress(const proto::Ipv4& ip) {
    net::Socket s;
    // A socket that cannot be created counts as "not this host's address", so false may also come
    // from a local failure.
    if (net::detail::CreateUdpSocket(s) != 0) return false;
    // Port 0 lets the system pick a free port, so the bind tests the address alone and not whether
    // some port is taken.
    const sockaddr_in a = net::SocketAddress(ip, 0);
#ifdef _WIN32
    return ::bind(static_cast<SOCKET>(s.get()), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
#else
    return ::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
#endif
}

TargetResult DataTargetOf(const proto::ModuleConfig& config, int port) {
    DataTarget t;
    t.port = port;
    std::uint8_t mode = 0;
    bool byName = false;
    proto::Ipv4 mask{};
    const std::string portName = "port " + std::to_string(port);
    if (const proto::LegacyConfig* r = config.legacy()) {
        if (port != 1) return {std::nullopt, DataFailure::PortOff, "a legacy module has one port, port 1", {}};
        mode = r->netMode();
        t.moduleIp = r->moduleIp();
        t.localPort = r->localPort();
        t.dest = proto::FormatIpv4(r->destIp());
        mask = r->subnetMask();
        t.destPort = r->destPort();
        t.framing = proto::FramingOf(*r);
    } else {
        const proto::DeviceConfig& c = *config.current();
        if (port != 1 && port != 2) return {std::nullopt, DataFailure::PortOff, "a module has ports 1 and 2", {}};
        const proto::PortConfigView p = c.port(port == 1 ? 1 : 0);  // "Port 1" is record 1
        // Only port 2 has its enable flag checked; port 1 is taken as on.
        if (port == 2 && !p.portEnabled())
            return {std::nullopt, DataFailure::PortOff, "port 2 is off on this module",
                    config::Fix{.advice = "turn it on", .changes = {{"port2Enabled", config::Wanted::Exact, "true"}}}};
        mode = p.netMode();
        t.moduleIp = c.moduleIp();
        t.localPort = p.localPort();
        t.dest = p.useDomain() ? p.domainName() : proto::FormatIpv4(p.destIp());
        byName = p.useDomain();
        mask = c.subnetMask();
        t.destPort = p.destPort();
        t.framing = proto::FramingOf(p);
    }
    // Has to precede the cast, so that the tests on t.mode below see only listed modes. The
    // message takes its list from the field table, where port1.mode must exist because the
    // lookup's result is dereferenced directly.
    if (mode >= config::kModeNames.size())
        return {std::nullopt,
                DataFailure::BadMode,
                portName + " has network mode " + std::to_string(mode) + ", none of " +
                    config::DescribeValues(*config::FindField(proto::Generation::Current, "port1.mode")),
                {}};
    t.mode = static_cast<proto::NetMode>(mode);
    if (t.hostListens()) {
        // The field a fix would change: destIp for a legacy module, port2.destIp for port 2 of a
        // current one.
        const std::string field = config.legacy() ? "destIp" : "port" + std::to_string(port) + ".destIp";
        const auto ip = net::ResolveIpv4(t.dest);
        const std::string where =
            portName + " in " + ModeWords(t.mode) + " mode connects to " + t.dest + ":" + std::to_string(t.destPort);
        if (!ip)
            return {std::nullopt, DataFailure::Unresolved, where + ", a name that does not resolve here",
                    config::Fix{.advice = "give it an address", .changes = {{field, config::Wanted::Address, {}}}}};
        // The write rules' own judgement first: 0.0.0.0 or 127.0.0.1 bind here
        // but the module can never reach this host through them.
        const auto never = byName ? std::nullopt : config::DestinationProblem(t.mode, *ip, t.moduleIp, mask);
        // A problem found by the write rules skips the bind test, and its own text then replaces
        // "not to this host" in the message.
        if (never || !IsHostAddress(*ip))
            return {std::nullopt, DataFailure::Elsewhere, where + (never ? ", " + *never : ", not to this host"),
                    config::Fix{.advice = "set it to one of this host's addresses",
                                .changes = {{field, config::Wanted::HostAddress, {}}}}};
        // Reached only with a destination that resolved and could be bound here; for server modes
        // hostIp stays all zeros.
        t.hostIp = *ip;
    }
    return {t, DataFailure::None, {}, {}};
}

}  // namespace orb::client
