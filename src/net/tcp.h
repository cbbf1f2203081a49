// TCP over IPv4, set up in one place for everyone who needs it: the serial
// data path and its bridge on this host, the simulator's modules. Every
// socket comes back non-blocking and close-on-exec, connections with
// TCP_NODELAY (a serial line's bytes go out as they come). On failure
// nothing stays open. POSIX only, like its users.
#pragma once

#include <netinet/in.h>

#include <chrono>

#include "net/socket.h"

namespace orb::net {

enum class TcpStep { Socket, Bind, Listen, Connect, Wait };

struct TcpSocket {
    Socket socket;  // valid when error is 0 (and while a connection is under way)
    int error = 0;  // errno; 0: done
    TcpStep failedAt = TcpStep::Socket;
    bool ok() const { return error == 0; }
};

// Listening on `at` (SO_REUSEADDR, so that a restart finds its port again).
TcpSocket ListenTcp(const sockaddr_in& at, int backlog = 4);

// Starts a connection to `to`, from `from` when given (bound first). error 0:
// connected at once; EINPROGRESS: under way, the socket kept (wait until
// it is writable, then ConnectError); else why it failed.
TcpSocket StartConnect(const sockaddr_in& to, const sockaddr_in* from = nullptr);
// How a connection under way ended once its socket is writable: 0 connected.
int ConnectError(const Socket& s);

// A connection to `to` within `timeout`: failedAt Wait (error ETIMEDOUT)
// when it is neither made nor refused in that time, (error EINTR) when
// `stopFd` (when given: a waker's) became readable first.
TcpSocket ConnectTcp(const sockaddr_in& to, std::chrono::milliseconds timeout, int stopFd = -1);

// A waiting connection from `listener` (its peer in `from` when given), or
// an invalid socket when none waits.
Socket AcceptTcp(const Socket& listener, sockaddr_in* from = nullptr);

// Waits until s is readable (a connection waits on a listener) or the
// deadline passes; false on time-out, or when `stopFd` became readable first.
bool WaitReadable(const Socket& s, std::chrono::steady_clock::time_point deadline, int stopFd = -1);

}  // namespace orb::net
