/*
 * Makes a handle readable on demand, so that a thread polling sockets can be roused from
 * elsewhere. The constructor sets read_ and write_ only once the channel is complete; otherwise
 * both stay -1 and Wake() and Drain() do nothing. Several wakes before a Drain() are emptied
 * together.
 */
#include "net/waker.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/udp_socket.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orb::net {

#ifdef _WIN32

Waker::Waker() {
    Socket socket;
    if (detail::CreateUdpSocket(socket) != 0) return;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof self;
    u_long nonBlocking = 1;
    const auto s = static_cast<SOCKET>(socket.get());
    // Port 0 lets bind pick a free port; getsockname stores it in self, which connect then needs
    // as the peer address.
    if (::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return;
    self_ = std::move(socket);
    read_ = write_ = self_.get();
}

Waker::~Waker() = default;

void Waker::Wake() {
    const char b = 1;
    if (write_ >= 0) (void)::send(static_cast<SOCKET>(write_), &b, 1, 0);
}

void Waker::Drain() {
    char sink[64];
    // Non-blocking mode ends the loop: with nothing queued, recv fails instead of waiting.
    while (read_ >= 0 && ::recv(static_cast<SOCKET>(read_), sink, sizeof sink, 0) > 0) {
    }
}

#else

Waker::Waker() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_ = fds[0];
        write_ = fds[1];
    }
}

Waker::~Waker() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
}

void Waker::Wake() {
    const char b = 1;
    // A write to a full pipe fails, but the pipe is readable already, so the wake is not lost.
    if (write_ >= 0) (void)!::write(write_, &b, 1);
}

void Waker::Drain() {
    char sink[64];
    while (read_ >= 0 && ::read(read_, sink, sizeof sink) > 0) {
    }
}

#endif

}  // namespace orb::net
