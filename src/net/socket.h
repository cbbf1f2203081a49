// The one owner of a socket: a POSIX descriptor, or a Winsock SOCKET kept
// as int like every socket in this layer (see udp_socket_win.cpp). It closes
// exactly once, in its destructor or on reset; a moved-from socket holds
// nothing and closes nothing. Whoever keeps a socket keeps one of these;
// the descriptor itself only goes to calls that borrow it.
#pragma once

namespace orb::net {

class Socket {
public:
    Socket() = default;
    explicit Socket(int handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int get() const { return handle_; }
    bool valid() const { return handle_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() {
        const int h = handle_;
        handle_ = -1;
        return h;
    }
    // Closes what it holds (if anything), then holds `handle`.
    void reset(int handle = -1);

private:
    int handle_ = -1;
};

}  // namespace orb::net
