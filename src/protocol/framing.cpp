/*
 * Moves line settings between the two record layouts and the common Framing value, and turns that
 * value into text and back. FramingOf and SetFraming copy the stored codes without checking them;
 * range checks happen only in the text functions.
 */
#include "protocol/framing.h"

#include "base/parse.h"

namespace orb::proto {

namespace {

// The index is the stored parity code, so the order must not change: 0 prints O, 4 prints N.
constexpr char kParityLetters[] = {'O', 'E', 'M', 'S', 'N'};  // by stored value

}  // namespace

Framing FramingOf(const PortConfigView& port) {
    return {port.baudRate(), port.dataBits(), port.parity(), port.stopBits()};
}

Framing FramingOf(const LegacyConfig& record) {
    return {record.baudRate(), record.dataBits(), record.parity(), record.stopBits()};
}

// The reference to port is const, yet the setters change the record it refers to.
void SetFraming(const PortConfigRef& port, const Framing& f) {
    port.setBaudRate(f.baudRate);
    port.setDataBits(f.dataBits);
    port.setParity(f.parity);
    port.setStopBits(f.stopBits);
}

void SetFraming(LegacyConfig& record, const Framing& f) {
    record.setBaudRate(f.baudRate);
    record.setDataBits(f.dataBits);
    record.setParity(f.parity);
    record.setStopBits(f.stopBits);
}

// An all-zero record prints as "0 ?O?", because 0 is a valid parity code but not a valid count of
// data or stop bits.
std::string FormatFraming(const Framing& f) {
    std::string s = std::to_string(f.baudRate) + ' ';
    s += f.dataBits >= 5 && f.dataBits <= 8 ? static_cast<char>('0' + f.dataBits) : '?';
    s += f.parity < sizeof kParityLetters ? kParityLetters[f.parity] : '?';
    s += f.stopBits == 1 || f.stopBits == 2 ? static_cast<char>('0' + f.stopBits) : '?';
    return s;
}

std::optional<Framing> ParseFraming(std::string_view text) {
    const auto space = text.find(' ');
    // Exactly three characters must follow the first space: in "115200 8N1" it is at 6 and the
    // size is 10. A second space fails here.
    if (space == std::string_view::npos || text.size() != space + 4) return std::nullopt;
    Framing f;
    const auto baud = base::ParseUnsigned<std::uint32_t>(text.substr(0, space));
    if (!baud || !BaudIndexOf(*baud)) return std::nullopt;
    f.baudRate = *baud;
    const char data = text[space + 1], parity = text[space + 2], stop = text[space + 3];
    if (data < '5' || data > '8' || (stop != '1' && stop != '2')) return std::nullopt;
    f.dataBits = static_cast<std::uint8_t>(data - '0');
    f.stopBits = static_cast<std::uint8_t>(stop - '0');
    const char upper = parity >= 'a' && parity <= 'z' ? static_cast<char>(parity - 'a' + 'A') : parity;
    bool found = false;
    for (std::uint8_t i = 0; i < sizeof kParityLetters; ++i) {
        if (kParityLetters[i] == upper) {
            f.parity = i;
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return f;
}

}  // namespace orb::proto
