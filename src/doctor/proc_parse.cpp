/*
 * Turns text from Linux's /proc into values, touching no files itself. The socket table is read
 * line by line, and a bad line costs only that line; the readers of a single number answer nullopt
 * when the text does not fit. Each number is parsed in a stated base, because the socket table
 * mixes hexadecimal addresses and ports with decimal uids and inodes.
 */
#include "doctor/proc_parse.h"

#include "base/parse.h"

namespace orb::doctor {

namespace {}  // namespace

std::vector<UdpSocketEntry> ParseProcNetUdp(std::string_view text) {
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ..."
    std::vector<UdpSocketEntry> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // For a last line without a line end this goes one past the size, which ends the loop.
        pos = end + 1;
        const auto w = base::Words(line);
        // Ten words are needed because w[9], the inode, is read below.
        if (w.size() < 10 || w[0].empty() || w[0].back() != ':') continue;  // the header, or torn
        const std::string_view local = w[1];
        const auto colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view addressHex = local.substr(0, colon);
        const auto port = base::ParseUnsigned<std::uint16_t>(local.substr(colon + 1), 16);
        const auto uid = base::ParseUnsigned<std::uint32_t>(w[7], 10);
        const auto inode = base::ParseUnsigned<std::uint64_t>(w[9], 10);
        if (!port || !uid || !inode) continue;
        UdpSocketEntry e;
        e.localPort = *port;
        e.uid = *uid;
        e.inode = *inode;
        if (addressHex.size() == 8) {
            // The kernel prints the address word as the machine stores it:
            // on the little-endian machines Linux runs on here, the first
            // octet is the lowest byte.
            const auto v = base::ParseUnsigned<std::uint32_t>(addressHex, 16);
            if (!v) continue;
            e.localAddress = std::to_string(*v & 0xFF) + "." + std::to_string(*v >> 8 & 0xFF) + "." +
                             std::to_string(*v >> 16 & 0xFF) + "." + std::to_string(*v >> 24);
        } else if (addressHex.size() == 32) {
            e.localAddress = std::string(addressHex);
        } else {
            continue;
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::uint64_t> ParseSocketLink(std::string_view link) {
    constexpr std::string_view kPrefix = "socket:[";
    // The added 2 asks for at least one character before the closing bracket: "socket:[]" has 9
    // characters where 10 are needed.
    if (link.substr(0, kPrefix.size()) != kPrefix || link.size() < kPrefix.size() + 2 || link.back() != ']') {
        return std::nullopt;
    }
    return base::ParseUnsigned<std::uint64_t>(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), 10);
}

std::optional<std::uint64_t> ParseNumberFile(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return base::ParseUnsigned<std::uint64_t>(text, 10);
}

// Only line ends are cut, unlike in ParseNumberFile: a process name may itself end in a space.
std::string ParseComm(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace orb::doctor
