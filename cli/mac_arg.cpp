#include "cli/mac_arg.h"

namespace orb::cli {

namespace {
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<proto::Mac> ParseMacArg(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    proto::Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const int hi = Nibble(text[3 * i]);
        const int lo = Nibble(text[3 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        if (i + 1 < mac.size() && text[3 * i + 2] != ':' && text[3 * i + 2] != '-') return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return mac;
}

config::Result<proto::Mac> MacArgument(std::string_view text) {
    if (auto mac = ParseMacArg(text)) return *mac;
    return config::Error{"MAC \"" + std::string(text) +
                         "\": expected six hexadecimal pairs such as 02:0d:00:00:00:01 or 02-0D-00-00-00-01"};
}

}  // namespace orb::cli
