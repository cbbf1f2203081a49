// Wakes a thread that waits for a datagram: the engine's stop, a session's
// Stop (also from a signal handler or a console-control thread), the
// simulator's shutdown. The wait side polls Handle() next to its socket.
// POSIX: a non-blocking pipe. Windows: a loopback UDP socket connected to
// itself, since Winsock waits only on sockets.
#pragma once

#include "net/socket.h"

namespace orb::net {

class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    bool Ok() const { return read_ >= 0; }
    int Handle() const { return read_; }  // readable after Wake(); -1 when it could not be made
    void Wake();                          // async-signal-safe on POSIX
    void Drain();                         // readable no more until the next Wake()

private:
#ifdef _WIN32
    Socket self_;  // connected to itself: written to wake, read to drain
    int read_ = -1, write_ = -1;
#else
    int read_ = -1, write_ = -1;  // the pipe's ends
#endif
};

}  // namespace orb::net
