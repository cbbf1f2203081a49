// The pseudo-terminal a program opens as its serial port. The bridge keeps
// the slave side open itself, so the terminal never hangs up whatever the
// program or the network does, and watches the program's line settings in
// packet mode: a tcsetattr() on the terminal arrives as an event before any
// data written after it. POSIX only.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "serial/framing.h"

namespace orb::serial {

// termios speed constants and bit/s.
std::optional<std::uint32_t> BaudOfSpeed(speed_t s);
std::optional<speed_t> SpeedOfBaud(std::uint32_t baud);

// What a program can set on a Linux pseudo-terminal: the rate and the stop
// bits. The driver keeps a pty at 8 data bits without parity whatever is
// asked, so those two stay as `base` has them.
Framing FramingOf(const termios& t, const Framing& base);

// Who may open the terminal besides its owner: a group (-1: keep the
// system's) and the mode bits, as serial devices are given.
struct PtyAccess {
    long group = -1;
    unsigned mode = 0660;
};

class PseudoTerminal {
public:
    // Raw, at the framing's rate and stop bits.
    static orb::Result<PseudoTerminal> Open(const Framing& initial, const PtyAccess& access = {});
    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&&) = delete;
    ~PseudoTerminal();

    int master() const { return master_; }
    const std::string& path() const { return path_; }

    // The terminal's settings as the program left them.
    std::optional<termios> Attributes() const;
    bool SetAttributes(const termios& t) const;
    // The rate a program set through the arbitrary-rate call (BOTHER), if it did.
    std::optional<std::uint32_t> ArbitraryRate() const;
    // The framing the program asks for now, either way it set the rate.
    Framing Wanted(const Framing& base) const;
    // Sets the rate and stop bits back to `f`, keeping the program's other settings.
    void Revert(const Framing& f) const;
    // Keeps the settings change notices coming (EXTPROC, which a program may clear).
    void KeepNotifying() const;

private:
    PseudoTerminal() = default;
    int master_ = -1, slave_ = -1;
    std::string path_;
};

}  // namespace orb::serial
