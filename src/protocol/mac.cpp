/*
 * Converts MAC addresses and hex digits between text and numbers. There are two ways in:
 * MacFromRowText always yields an address and takes bad characters as zero, while ParseMacText
 * refuses text that does not fit.
 */
#include "protocol/mac.h"

#include <algorithm>

namespace orb::proto {

namespace {
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

// A non-digit gives 0, the same as '0', so a caller that must tell them apart has to test first,
// as ParseHex does.
std::uint8_t HexNibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

Mac MacFromRowText(std::string_view rowText) {
    // The row text used to be fetched into a zeroed 20-byte buffer: at most
    // 19 characters, ending early at a NUL; the rest reads as zero.
    constexpr std::size_t kMaxChars = 19;
    rowText = rowText.substr(0, std::min(rowText.size(), kMaxChars));
    if (auto nul = rowText.find('\0'); nul != std::string_view::npos) rowText = rowText.substr(0, nul);
    auto at = [&](std::size_t pos) -> char { return pos < rowText.size() ? rowText[pos] : '\0'; };

    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Pair i starts at 3 * i; the character between pairs is skipped unchecked. "0A:1B" gives
        // 0x0A, 0x1B and then four zero bytes.
        mac[i] = static_cast<std::uint8_t>((HexNibble(at(3 * i)) << 4) | HexNibble(at(3 * i + 1)));
    }
    return mac;
}

std::uint32_t ParseHex(std::string_view text, std::size_t count) {
    count = std::min(count, text.size());
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // One bad digit among the first count makes the whole result 0, not a partial value: "1F"
        // gives 31, "1G" gives 0.
        if (!IsHexDigit(text[i])) return 0;
        value = value * 16u + HexNibble(text[i]);
    }
    return value;
}

std::string FormatMac(const Mac& mac) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(17);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i != 0) out.push_back(':');
        out.push_back(kDigits[mac[i] >> 4]);
        out.push_back(kDigits[mac[i] & 0x0F]);
    }
    return out;
}

std::optional<Mac> ParseMacText(std::string_view text) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() != 17) return std::nullopt;
    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const int hi = nibble(text[3 * i]), lo = nibble(text[3 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The last pair ends the text, so it has no separator to test; index 17 would be out of
        // range. Colons and dashes may be mixed.
        if (i + 1 < mac.size() && text[3 * i + 2] != ':' && text[3 * i + 2] != '-') return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return mac;
}

}  // namespace orb::proto
