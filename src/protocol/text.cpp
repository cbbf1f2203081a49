/*
 * Reads and writes text inside fixed byte fields and checks text for valid UTF-8. The writers
 * compare lengths before they touch the field, and none of the field functions looks at the
 * encoding.
 */
#include "protocol/text.h"

#include <algorithm>

namespace orb::proto {

std::string ReadText(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

TextResult WriteTerminatedText(std::span<std::uint8_t> field, std::string_view text) {
    // The empty test has to come first: for an empty field, size() - 1 would wrap to a huge number
    // and let the text through.
    if (field.empty() || text.size() > field.size() - 1) return TextResult::TooLong;
    std::copy(text.begin(), text.end(), field.begin());
    field[text.size()] = 0;
    return TextResult::Ok;
}

TextResult WriteFixedText(std::span<std::uint8_t> field, std::string_view text) {
    if (text.size() > field.size()) return TextResult::TooLong;
    std::copy(text.begin(), text.end(), field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(text.size()), field.end(), std::uint8_t{0});
    return TextResult::Ok;
}

// Checks one sequence per turn: the lead byte sets the length and the range of the second byte. E2
// 82 AC passes as three bytes; C0 80 fails at once, since C0 is no valid lead.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    while (i < n) {
        const std::uint8_t b0 = byte(i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Must precede the reads below: a lone C3 at the end needs 2 bytes but has 1.
        if (len > n - i) return false;
        if (byte(i + 1) < lo || byte(i + 1) > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace orb::proto
