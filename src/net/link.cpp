/*
 * Turns an adapter and its options into a bound UDP socket wrapped in a Link. A local Socket owns
 * the descriptor while creation and binding can still fail, so an early return closes it;
 * ownership moves into the Link only after the bind.
 */
#include "net/link.h"

#include "net/udp_socket.h"

namespace orb::net {

std::string HostIpOf(const Adapter& adapter) { return adapter.ipv4.substr(0, 15); }

proto::Mac HostMacOf(const Adapter& adapter) {
    proto::Mac mac{};
    // Stops at the shorter length: a 3-byte hardware address fills mac[0] to mac[2].
    for (std::size_t i = 0; i < mac.size() && i < adapter.hardwareAddress.size(); ++i)
        mac[i] = adapter.hardwareAddress[i];
    return mac;
}

OpenedLink OpenLink(const Adapter& adapter, const LinkOptions& options, int wakeFd) {
    namespace d = detail;
    OpenedLink out;
    Socket socket;
    if (int err = d::CreateUdpSocket(socket)) {
        out.error = err;
        out.failedAt = LinkStep::Socket;
        return out;
    }
    const int fd = socket.get();
    d::SetReceiveTimeout(fd, options.receiveTimeoutMs);
    if (options.receiveBufferBytes > 0) d::EnlargeReceiveBuffer(fd, options.receiveBufferBytes);
    // Read back after the request, since the system may grant another size than the one asked for.
    out.receiveBuffer = d::ReceiveBufferSize(fd);
    const std::string hostIp = HostIpOf(adapter);
    if (int err = d::BindTransactionSocket(fd, hostIp, adapter.name, options.localPort)) {
        out.error = err;
        out.failedAt = LinkStep::Bind;
        return out;
    }
    d::AllowBroadcast(fd);
    std::uint32_t destination = 0xFFFFFFFFu;
    if (!d::ParseIpv4(options.destinationIp, destination)) destination = 0xFFFFFFFFu;
    out.link = Link{std::move(socket), hostIp, adapter.ifindex, destination, options.destinationPort, wakeFd, {}, 0};
    return out;
}

bool PortHeld(int systemError) { return detail::AddressInUse(systemError); }

}  // namespace orb::net
