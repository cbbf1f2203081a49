// The network side of a module's serial port as this host must use it, read
// from the port's configuration:
//   TCP SERVER  connect to the module's IP and local port;
//   TCP CLIENT  listen on the destination port, when the destination (IP, or
//               the domain resolved) is one of this host's addresses, and
//               wait for the module to connect;
//   UDP SERVER  a datagram socket connected to the module's local port;
//   UDP CLIENT  a datagram socket on the destination port, connected to the
//               module's local port.
// Below the data path (serial, which connects) and the doctor (which warns
// of a port whose data goes elsewhere), so both judge a port alike. POSIX
// sockets and Winsock alike; no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/fix.h"
#include "protocol/framing.h"
#include "protocol/module_config.h"
#include "protocol/port_config.h"

namespace orb::client {

// Why there is no data path, each with its own words for the operator.
enum class DataFailure {
    None,
    PortOff,      // "Port 2" while the second port is off, or no such port
    BadMode,      // a network mode outside the four
    Elsewhere,    // client mode whose destination is not this host
    Unresolved,   // client mode with a domain that does not resolve
    Refused,      // TCP: nothing listens at the module's port
    NoAnswer,     // no connection within the time (TCP), or the module never connected (client)
    Socket,       // a local socket error (bind: the port is taken, ...)
    Interrupted,  // Ctrl-C or TERM ended the wait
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

}  // namespace orb::client
