// Opening the link to the modules, in one place for every front end: a UDP
// socket sized for bursts of answers, bound so that unicast and broadcast
// replies reach it while requests leave from the chosen adapter, with the
// adapter's address and MAC as the requests carry them. Plain C++: no Qt here.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/adapters.h"
#include "net/exchange.h"
#include "protocol/mac.h"

namespace orb::net {

// How the tool talks to the modules. Production defaults; tests point it at
// loopback.
struct LinkOptions {
    std::string destinationIp = "255.255.255.255";  // no address: every send fails with its message
    std::uint16_t destinationPort = kModulePort;
    std::uint16_t localPort = kHostPort;  // 0: any free port (tests)
    // Silence that ends a transaction: receiveTimeoutMs x timeoutsToEnd after
    // the send or after the last answer a search used (2 s).
    int receiveTimeoutMs = 500;
    int timeoutsToEnd = 4;
    // Room for a burst of answers (about 1 KiB each in the kernel), so that
    // thousands of modules answering within 200 ms are not dropped while the
    // worker waits for the CPU. Capped by the system unless privileged;
    // 0 keeps the system's default.
    int receiveBufferBytes = 4 << 20;

    std::chrono::milliseconds Quiet() const {
        return std::chrono::milliseconds(static_cast<long long>(receiveTimeoutMs) * timeoutsToEnd);
    }
};

// The adapter as requests carry it: its address kept as a 16-byte
// zero-terminated text (at most 15 characters), its MAC as the first six
// bytes of the hardware address (zero-padded when shorter).
std::string HostIpOf(const Adapter& adapter);
proto::Mac HostMacOf(const Adapter& adapter);

enum class LinkStep { Socket, Bind };

struct OpenedLink {
    Link link;      // no socket on failure
    int error = 0;  // the system's errno; 0: open
    LinkStep failedAt = LinkStep::Socket;
    int receiveBuffer = 0;  // what the socket got (SO_RCVBUF as the kernel reports it); 0 unknown

    bool ok() const { return error == 0; }
};

// Socket, receive time-out, receive buffer, bind on the adapter, broadcast
// allowed. wakeFd: readable when the link's exchange must stop (-1: none).
// On failure nothing stays open; the link closes when its owner lets it go.
OpenedLink OpenLink(const Adapter& adapter, const LinkOptions& options, int wakeFd = -1);
// A bind error (OpenedLink::error, Error::sysError) that says another socket
// holds the port: another program, or another session of this one.
bool PortHeld(int systemError);

}  // namespace orb::net
