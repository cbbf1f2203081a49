// Golden rows are written as hex text ("41 42 00"); this turns them into bytes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orb::test {

// Turns spaced hex text into bytes, and copies byte ranges or plain text into vectors, so that
// tests can compare expected and actual data with ==.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ')
            continue;
        else
            throw std::invalid_argument("bad hex text");
        // A negative high means no digit is waiting. Spaces do not reset it, so "4 1" gives 0x41
        // just as "41" does.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without its partner is an error, so a mistyped row cannot pass as a shorter
    // one.
    if (high >= 0) throw std::invalid_argument("odd hex digit count");
    return out;
}

inline std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t n) {
    // The caller must keep offset + n within bytes, since subspan does not check it.
    auto s = bytes.subspan(offset, n);
    return {s.begin(), s.end()};
}

inline std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace orb::test
