// The connection to a module's serial port by the port's mode, to the
// target client/data_target.h reads from its configuration. Shared by the
// bridge (orbtallix tty) and the probe. POSIX sockets, no Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "client/data_target.h"
#include "net/data_tap.h"
#include "net/socket.h"
#include "protocol/framing.h"

namespace orb::serial {

using client::DataFailure;
using client::DataTarget;

struct DataConnection {
    net::Socket socket;  // connected (TCP), or a datagram socket connected to the module
    std::string peer;    // "10.213.0.11:8001"
};

// The connection's two ends as a data tap gives them (a capture records them): this host's
// address and port, the module's, and TCP or UDP.
net::DataFlow FlowOf(const DataConnection& c, bool stream);
// The same for a connected socket the caller keeps (the bridge's, which reconnects).
net::DataFlow FlowOfSocket(int fd, bool stream);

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
// A readable `stopFd` (a waker's) ends the wait at once: Interrupted.
ConnectResult ConnectDataPath(const DataTarget& target, net::Socket& listener, std::chrono::milliseconds timeout,
                              int stopFd = -1);

}  // namespace orb::serial
