/*
 * Sets up non-blocking TCP sockets and bounds the waits on them with poll. Results travel as a
 * TcpSocket holding the socket, an errno value and the step it belongs to. ConnectTcp chains the
 * pieces: StartConnect begins, WaitFor waits for writability, and ConnectError tells how the
 * attempt ended.
 */
#include "net/tcp.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace orb::net {

namespace {

using Clock = std::chrono::steady_clock;

void SetOption(const Socket& s, int level, int name) {
    const int on = 1;
    (void)::setsockopt(s.get(), level, name, &on, sizeof on);
}

TcpSocket Failed(TcpStep step, int error) { return {Socket(), error, step}; }

TcpSocket NewSocket() {
    // Both flags are set at creation, leaving no moment in which another thread's fork and exec
    // could inherit the descriptor.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return Failed(TcpStep::Socket, errno);
    return {std::move(s), 0, TcpStep::Socket};
}

const sockaddr* Address(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// EINTR when `stopFd` (when given) became readable first, ETIMEDOUT at the deadline, 0 when `s` is ready.
int WaitFor(const Socket& s, short events, Clock::time_point deadline, int stopFd = -1) {
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms instead of reporting a time-out early. Below, a
        // passed deadline is clamped to 0, because a negative time-out would make poll wait
        // forever.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p[2]{{s.get(), events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(p, stopFd >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, left)));
        // The stop descriptor wins when both are ready. Errors and hang-ups on `s` also count as
        // ready.
        if (n > 0) return p[1].revents != 0 && stopFd >= 0 ? EINTR : 0;
        if (n == 0) return ETIMEDOUT;
        // A signal only restarts the wait, and the fixed deadline keeps the total time unchanged.
        if (errno != EINTR) return errno;
    }
}

}  // namespace

TcpSocket ListenTcp(const sockaddr_in& at, int backlog) {
    TcpSocket t = NewSocket();
    if (!t.ok()) return t;
    SetOption(t.socket, SOL_SOCKET, SO_REUSEADDR);
    // errno is copied into the result before `t` is destroyed, so closing the socket can't
    // overwrite it.
    if (::bind(t.socket.get(), Address(at), sizeof at) != 0) return Failed(TcpStep::Bind, errno);
    if (::listen(t.socket.get(), backlog) != 0) return Failed(TcpStep::Listen, errno);
    return t;
}

TcpSocket StartConnect(const sockaddr_in& to, const sockaddr_in* from) {
    TcpSocket t = NewSocket();
    if (!t.ok()) return t;
    SetOption(t.socket, IPPROTO_TCP, TCP_NODELAY);
    if (from != nullptr) {
        SetOption(t.socket, SOL_SOCKET, SO_REUSEADDR);
        if (::bind(t.socket.get(), Address(*from), sizeof *from) != 0) return Failed(TcpStep::Bind, errno);
    }
    if (::connect(t.socket.get(), Address(to), sizeof to) == 0) return t;
    if (errno != EINPROGRESS) return Failed(TcpStep::Connect, errno);
    t.error = EINPROGRESS;
    t.failedAt = TcpStep::Connect;
    return t;
}

int ConnectError(const Socket& s) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so the outcome must be taken from this one call.
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

TcpSocket ConnectTcp(const sockaddr_in& to, std::chrono::milliseconds timeout, int stopFd) {
    const auto deadline = Clock::now() + timeout;
    TcpSocket t = StartConnect(to);
    // Leaves for an immediate success as well as a failure; only a pending connection goes on to
    // wait.
    if (t.error != EINPROGRESS) return t;
    if (const int waited = WaitFor(t.socket, POLLOUT, deadline, stopFd)) return Failed(TcpStep::Wait, waited);
    if (const int err = ConnectError(t.socket)) return Failed(TcpStep::Connect, err);
    t.error = 0;
    return t;
}

Socket AcceptTcp(const Socket& listener, sockaddr_in* from) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    Socket s(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!s) return s;
    SetOption(s, IPPROTO_TCP, TCP_NODELAY);
    if (from != nullptr) *from = peer;
    return s;
}

bool WaitReadable(const Socket& s, std::chrono::steady_clock::time_point deadline, int stopFd) {
    return WaitFor(s, POLLIN, deadline, stopFd) == 0;
}

}  // namespace orb::net
