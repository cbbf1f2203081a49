/*
 * Closes the held descriptor before taking another, except when both are the same, which must stay
 * open.
 */
#include "net/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace orb::net {

void Socket::reset(int handle) {
    if (handle_ >= 0 && handle_ != handle) {
#ifdef _WIN32
        ::closesocket(static_cast<SOCKET>(handle_));
#else
        ::close(handle_);
#endif
    }
    handle_ = handle;
}

}  // namespace orb::net
