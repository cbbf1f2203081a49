// The network side of a module's serial port as this host must use it, read
// from the port's configuration, and the connection made by its mode:
//   TCP SERVER  connect to the module's IP and local port;
//   TCP CLIENT  listen on the destination port, when the destination (IP, or
//               the domain resolved) is one of this host's addresses, and
//               wait for the module to connect;
//   UDP SERVER  a datagram socket connected to the module's local port;
//   UDP CLIENT  a datagram socket on the destination port, connected to the
//               module's local port.
// Shared by the bridge (orbtallix tty) and the probe. POSIX sockets, no Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/pcap_writer.h"
#include "config/fix.h"
#include "net/socket.h"
#include "protocol/framing.h"
#include "protocol/module_config.h"
#include "protocol/port_config.h"

namespace orb::serial {

// Why there is no data path, each with its own words for the operator.
enum class DataFailure {
    None,
    PortOff,     // "Port 2" while the second port is off, or no such port
    BadMode,     // a network mode outside the four
    Elsewhere,   // client mode whose destination is not this host
    Unresolved,  // client mode with a domain that does not resolve
    Refused,     // TCP: nothing listens at the module's port
    NoAnswer,    // no connection within the time (TCP), or the module never connected (client)
    Socket,      // a local socket error (bind: the port is taken, ...)
};

struct DataTarget {
    int port = 1;  // 1 or 2, as the window names them
    proto::NetMode mode = proto::NetMode::TcpServer;
    proto::Ipv4 moduleIp{};
    std::uint16_t localPort = 0;  // the module's own port
    std::string dest;             // the module's destination as configured: dotted IP or domain
    std::uint16_t destPort = 0;
    proto::Ipv4 hostIp{};    // client modes: the destination resolved, one of this host's addresses
    proto::Framing framing;  // the port's line settings

    bool stream() const { return mode == proto::NetMode::TcpServer || mode == proto::NetMode::TcpClient; }
    bool hostListens() const { return mode == proto::NetMode::TcpClient || mode == proto::NetMode::UdpClient; }
    // "TCP SERVER 10.213.0.11:8001" or "TCP CLIENT to 10.213.0.2:9000".
    std::string Describe() const;
};

struct TargetResult {
    std::optional<DataTarget> target;
    DataFailure failure = DataFailure::None;
    std::string message;  // what is wrong: "port 1 in TCP CLIENT mode connects to 192.0.2.7:4001, not to this host"
    config::Fix fix;      // what to change (may be empty); the module in hand is the one to change
};

// Reads port 1 or 2 of a module's configuration (a legacy module has port 1
// only). Client modes check the destination against this host's addresses.
TargetResult DataTargetOf(const proto::ModuleConfig& config, int port);

// True when this host holds the address (a socket can be bound to it).
bool IsHostAddress(const proto::Ipv4& ip);

struct DataConnection {
    net::Socket socket;  // connected (TCP), or a datagram socket connected to the module
    std::string peer;    // "10.213.0.11:8001"
};

// The connection's two ends as a capture records them (--pcap): this host's
// address and port, the module's, and TCP or UDP.
capture::DataFlow FlowOf(const DataConnection& c, bool stream);
// The same for a connected socket the caller keeps (the bridge's, which reconnects).
capture::DataFlow FlowOfSocket(int fd, bool stream);

struct ConnectResult {
    std::optional<DataConnection> connection;
    DataFailure failure = DataFailure::None;
    std::string message;
};

// One connection by the target's mode, waiting at most `timeout`; the socket
// comes back non-blocking (TCP with TCP_NODELAY). For TCP
// CLIENT the listening socket is kept in `listener` (made when it is not
// valid), so a caller that reconnects keeps its port and the module's next
// attempt finds it.
ConnectResult ConnectDataPath(const DataTarget& target, net::Socket& listener, std::chrono::milliseconds timeout);

}  // namespace orb::serial
