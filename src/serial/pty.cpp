/*
 * Offers programs a pseudo-terminal in place of a serial port and translates its terminal settings
 * to and from a Framing. Open prepares the pair so that the master side is told when a program
 * changes the settings; Wanted then reads what was asked for, and Revert puts an earlier framing
 * back. Rates with a termios constant go through the speed table, others through pty_rate. The
 * object owns both descriptors and closes them at the end.
 */
#include "serial/pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orb::serial {

namespace pty_rate {  // pty_rate.cpp
std::optional<std::uint32_t> Arbitrary(int fd);
bool SetArbitrary(int fd, std::uint32_t baud);
}  // namespace pty_rate

namespace {

// POSIX does not promise that a B-constant equals its rate as a number, so the two are paired
// explicitly.
struct SpeedEntry {
    speed_t speed;
    std::uint32_t baudRate;
};

// The size is written out, so a further entry needs a higher count. B0 maps to 0, which FramingOf
// takes as no request.
constexpr std::array<SpeedEntry, 31> kSpeeds{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
    {B0, 0},
}};

// Reads errno, so it must run right after the failed call.
std::string SysError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::uint32_t> BaudOfSpeed(speed_t s) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.speed == s) return e.baudRate;
    }
    return std::nullopt;
}

std::optional<speed_t> SpeedOfBaud(std::uint32_t baud) {
    for (const SpeedEntry& e : kSpeeds) {
        if (e.baudRate == baud) return e.speed;
    }
    return std::nullopt;  // 14400 has no termios constant
}

// Rate and stop bits come from the terminal, data bits and parity from base, because a Linux
// pseudo-terminal stays at 8 bits without parity whatever a program sets. With base 115200 7E1, a
// request for B9600 and CSTOPB gives 9600 7E2.
Framing FramingOf(const termios& t, const Framing& base) {
    Framing f = base;
    // B0 hangs up a modem line; it asks for no rate.
    if (const auto baud = BaudOfSpeed(cfgetospeed(&t)); baud && *baud != 0) f.baudRate = *baud;
    f.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return f;
}

orb::Result<PseudoTerminal> PseudoTerminal::Open(const Framing& initial, const PtyAccess& access) {
    PseudoTerminal p;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. On an early
    // return below, the destructor of p closes what is open by then.
    p.master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master_ < 0) return FileError(SysError("posix_openpt"));
    if (::grantpt(p.master_) != 0) return FileError(SysError("grantpt"));
    // The slave cannot be opened while the pair is locked.
    if (::unlockpt(p.master_) != 0) return FileError(SysError("unlockpt"));
    const char* name = ::ptsname(p.master_);
    if (name == nullptr) return FileError(SysError("ptsname"));
    // ptsname returns a static buffer that a later call may overwrite, hence the copy.
    p.path_ = name;
    // Held open for the whole run: the master never sees the last close.
    p.slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave_ < 0) return FileError(SysError(name));
    // A negative group leaves the group as it is, and the uid of -1 leaves the owner unchanged.
    if (access.group >= 0 && ::fchown(p.slave_, static_cast<uid_t>(-1), static_cast<gid_t>(access.group)) != 0)
        return FileError(SysError("chgrp"));
    if (::fchmod(p.slave_, static_cast<mode_t>(access.mode)) != 0) return FileError(SysError("chmod"));

    termios t{};
    if (::tcgetattr(p.slave_, &t) != 0) return FileError(SysError("tcgetattr"));
    ::cfmakeraw(&t);
    // With EXTPROC set and packet mode on, Linux reports a program's tcsetattr to the master;
    // without it, most setting changes would pass unseen.
    t.c_lflag |= EXTPROC;
    if (const auto speed = SpeedOfBaud(initial.baudRate)) ::cfsetspeed(&t, *speed);
    if (initial.stopBits == 2) t.c_cflag |= CSTOPB;
    if (::tcsetattr(p.slave_, TCSANOW, &t) != 0) return FileError(SysError("tcsetattr"));
    // Comes after tcsetattr, which would otherwise overwrite this rate with the one in t.
    if (!SpeedOfBaud(initial.baudRate)) pty_rate::SetArbitrary(p.slave_, initial.baudRate);

    int on = 1;
    // From here on, a read from the master starts with a control byte: zero before data, status
    // bits otherwise. Turning this on last keeps the setup above from being reported as a change.
    if (::ioctl(p.master_, TIOCPKT, &on) != 0) return FileError(SysError("TIOCPKT"));
    const int flags = ::fcntl(p.master_, F_GETFL);
    ::fcntl(p.master_, F_SETFL, flags | O_NONBLOCK);
    return p;
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& o) noexcept
    : master_(std::exchange(o.master_, -1)), slave_(std::exchange(o.slave_, -1)), path_(std::move(o.path_)) {}

PseudoTerminal::~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

std::optional<termios> PseudoTerminal::Attributes() const {
    termios t{};
    // On Linux, asking the master returns the slave's settings, which are the ones programs
    // change.
    if (::tcgetattr(master_, &t) != 0) return std::nullopt;
    return t;
}

bool PseudoTerminal::SetAttributes(const termios& t) const { return ::tcsetattr(master_, TCSANOW, &t) == 0; }

std::optional<std::uint32_t> PseudoTerminal::ArbitraryRate() const { return pty_rate::Arbitrary(master_); }

Framing PseudoTerminal::Wanted(const Framing& base) const {
    const auto t = Attributes();
    if (!t) return base;
    Framing f = FramingOf(*t, base);
    // Looked up last so that it wins: a request for 14400 has no B-constant, so FramingOf alone
    // would keep the base rate.
    if (const auto rate = ArbitraryRate(); rate && *rate != 0) f.baudRate = *rate;
    return f;
}

// Changes rate, stop bits and EXTPROC and keeps the program's other terminal settings.
void PseudoTerminal::Revert(const Framing& f) const {
    auto t = Attributes();
    if (!t) return;
    if (const auto speed = SpeedOfBaud(f.baudRate)) ::cfsetspeed(&*t, *speed);
    t->c_cflag = (t->c_cflag & ~tcflag_t{CSTOPB}) | (f.stopBits == 2 ? CSTOPB : 0);
    t->c_lflag |= EXTPROC;
    SetAttributes(*t);
    // A rate without a B-constant (14400) goes back the way a program sets it.
    if (!SpeedOfBaud(f.baudRate)) pty_rate::SetArbitrary(master_, f.baudRate);
}

void PseudoTerminal::KeepNotifying() const {
    auto t = Attributes();
    // Stops when the flag is still set. Setting attributes raises a notification itself, so a
    // caller that runs this on each one would otherwise keep triggering itself.
    if (!t || (t->c_lflag & EXTPROC) != 0) return;
    t->c_lflag |= EXTPROC;
    SetAttributes(*t);
}

}  // namespace orb::serial
