/*
 * Turns text into checked numbers, ports, host and port pairs, and words. ParseHostPort relies on
 * ParsePort, and that on ParseUnsigned, so the rule that nothing may follow the number holds for
 * all three.
 */
#include "base/parse.h"

#include <cmath>

namespace orb::base {

std::optional<double> ParseNumber(std::string_view text, double low, double high, bool wholeOnly) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // NaN compares false with everything, so finiteness is tested first.
    if (!std::isfinite(v) || v < low || v > high) return std::nullopt;
    if (wholeOnly && v != std::floor(v)) return std::nullopt;
    return v;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // Read as a wider type first, so that 70000 is refused by the range test rather than cut to
    // 4464.
    const auto v = ParseUnsigned<unsigned>(text);
    if (!v || *v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::optional<HostPort> ParseHostPort(std::string_view text, std::optional<std::string_view> defaultHost) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        const auto port = ParsePort(text);
        if (!defaultHost || !port) return std::nullopt;
        return HostPort{std::string(*defaultHost), *port};
    }
    // "[::1]:80" gives host "[::1]" and port 80; ":80" gives an empty host, not the default one.
    const auto port = ParsePort(text.substr(colon + 1));
    if (!port) return std::nullopt;
    return HostPort{std::string(text.substr(0, colon)), *port};
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave i at start, so no empty word is added. The views point into the
        // caller's text and must not outlive it.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace orb::base
