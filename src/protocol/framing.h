// A serial port's line settings (baud rate, data bits, parity, stop bits) as
// one value, in the bytes' own coding, with the short text every front end
// prints ("115200 8N1") and reads back. The simulator's devices, the data
// path's diagnoses and the bridge all name a line this way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/legacy_config.h"
#include "protocol/port_config.h"

namespace orb::proto {

struct Framing {
    std::uint32_t baudRate = 9600;
    std::uint8_t dataBits = 8;
    std::uint8_t parity = static_cast<std::uint8_t>(Parity::None);
    std::uint8_t stopBits = 1;

    friend bool operator==(const Framing&, const Framing&) = default;
};

Framing FramingOf(const PortConfigView& port);
Framing FramingOf(const LegacyConfig& record);
void SetFraming(const PortConfigRef& port, const Framing& f);
void SetFraming(LegacyConfig& record, const Framing& f);

// "9600 8N1": the rate, then data bits, parity letter (O E M S N) and stop
// bits. A coded value out of range prints as '?' so a damaged record still
// prints (and never parses back).
std::string FormatFraming(const Framing& f);
// Inverse of FormatFraming for values a port can hold: a rate from the baud
// list, 5 to 8 data bits, a parity letter (either case), 1 or 2 stop bits.
std::optional<Framing> ParseFraming(std::string_view text);

}  // namespace orb::proto
