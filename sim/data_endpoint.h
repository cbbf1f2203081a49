// One port's network side in the simulator's data path: the sockets its mode
// opens on the module's address, the connections made to or from it, and
// the bytes passed through the port's serial device. The data path's loop
// decides when to open, connect and serve; an endpoint does the socket work.
// Only for the data path's own sources; POSIX sockets.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "net/socket.h"
#include "protocol/framing.h"
#include "sim/data_path.h"
#include "sim/serial_device.h"

namespace orb::sim {

// The network side a port's configuration asks for.
struct Wanted {
    bool active = false;
    std::uint8_t mode = 0;
    proto::Ipv4 ip{};
    std::uint16_t localPort = 0;
    std::string dest;  // dotted IP, or the domain name
    std::uint16_t destPort = 0;
    friend bool operator==(const Wanted&, const Wanted&) = default;
};

struct Conn {
    net::Socket socket;
    bool connecting = false;
    std::vector<std::uint8_t> out;  // echo not yet taken by the peer
};

struct DataPath::Endpoint {
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;

    std::size_t module = 0;
    int port = 1;
    SerialDevice device;
    Wanted net;         // what is open now
    bool open = false;  // net is in force (listening, bound, or a client trying)
    std::uint64_t restarts = 0;
    std::uint64_t restartsDone = 0;
    net::Socket listenSocket, udpSocket;
    std::vector<Conn> conns;
    sockaddr_in udpPeer{};
    bool haveUdpPeer = false;
    Clock::time_point retryAt{};
    std::uint16_t boundPort = 0;
    std::string lastError;

    void CloseAll();
    std::string Name() const { return "module " + std::to_string(module) + " port " + std::to_string(port) + ": "; }
    bool TcpClient() const;
    // Held back while a connection lags far behind its echo.
    bool Lagging() const;
    EndpointStatus StatusNow() const;

    // Opens what `w` asks for (a TCP client only starts trying); a failure is
    // said once until it changes, and tried again later.
    void Open(const Wanted& w, const Log& log);
    // A TCP client's next attempt to reach its destination.
    void ConnectClient(const Log& log);
    // The readiness poll saw on the listening or datagram socket: a
    // connection accepted, or a datagram answered. True when the status changed.
    bool ServeSocket(int fd, const proto::Framing& line, std::span<std::uint8_t> buffer);
    // The readiness poll saw on connection `ci`. True when the status changed.
    bool ServeConnection(std::size_t ci, short revents, const proto::Framing& line, const Log& log,
                         std::span<std::uint8_t> buffer);
    // Sends what other connections were given and drops closed ones. True
    // when one was lost.
    bool FlushAndPrune();

private:
    void Say(const Log& log, const std::string& what) const {
        if (log) log(Name() + what);
    }
    // Said once until it changes; retried after `wait`.
    void Failed(const Log& log, const std::string& text, Clock::duration wait);
};

}  // namespace orb::sim
