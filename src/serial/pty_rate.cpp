// The kernel's arbitrary-rate call (TCGETS2/TCSETS2 with BOTHER), which a
// program uses for a rate without a B-constant (14400). Its header cannot
// share a file with <termios.h>, so it lives here on its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <optional>

namespace orb::serial::pty_rate {

std::optional<std::uint32_t> Arbitrary(int fd) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0 || (t.c_cflag & CBAUD) != BOTHER) return std::nullopt;
    return t.c_ospeed;
}

bool SetArbitrary(int fd, std::uint32_t baud) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag = (t.c_cflag & ~tcflag_t{CBAUD | (CBAUD << IBSHIFT)}) | BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = t.c_ispeed = baud;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace orb::serial::pty_rate
