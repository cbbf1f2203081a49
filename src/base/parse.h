// Numbers, ports and words from text, as every layer and front end reads
// them: the whole text or nothing, never a prefix, never an exception.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::base {

// An unsigned integer in `base` that is the whole text: no sign, no spaces,
// nothing after it; nullopt when it does not fit in T.
template <typename T>
std::optional<T> ParseUnsigned(std::string_view text, int base = 10) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A finite decimal number from low to high; with wholeOnly, no fraction.
std::optional<double> ParseNumber(std::string_view text, double low, double high, bool wholeOnly = false);

// A port number, 0 to 65535.
std::optional<std::uint16_t> ParsePort(std::string_view text);

// "HOST:PORT" split at its last colon, the port checked and the host left to
// the caller (who knows its form). Text without a colon is a port alone when
// a default host is given, else refused.
struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<HostPort> ParseHostPort(std::string_view text,
                                      std::optional<std::string_view> defaultHost = std::nullopt);

// The words of a line separated by spaces and tabs.
std::vector<std::string_view> Words(std::string_view line);

}  // namespace orb::base
