#include "server/forwarded.h"

#include <algorithm>
#include <cctype>

#include "protocol/ipv4.h"

namespace orb::server {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string_view LastElement(std::string_view list) {
    const auto comma = list.rfind(',');
    return Trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
}

// An IPv4 peer as a dual-stack socket may show it: "::ffff:10.0.0.1".
bool SameAddress(std::string_view peer, std::string_view address) {
    constexpr std::string_view kMapped = "::ffff:";
    if (peer.size() > kMapped.size() && peer.substr(0, kMapped.size()) == kMapped) peer.remove_prefix(kMapped.size());
    const auto a = proto::ParseIpv4Text(peer), b = proto::ParseIpv4Text(address);
    return a && b && *a == *b;
}

}  // namespace

Seen SeenAs(const PeerRequest& request, std::string_view trustedProxy, bool tls) {
    Seen seen{std::string(request.host), tls ? "https" : "http", std::string(request.peer), false};
    if (trustedProxy.empty() || !SameAddress(request.peer, trustedProxy)) return seen;
    seen.viaProxy = true;
    if (request.forwardedHost) seen.host = LastElement(*request.forwardedHost);
    if (request.forwardedProto) {
        std::string proto(LastElement(*request.forwardedProto));
        std::transform(proto.begin(), proto.end(), proto.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Anything else is no scheme a browser's page can have: keep the
        // socket's own, which an Origin header then fails to match.
        if (proto == "http" || proto == "https") seen.scheme = proto;
    }
    if (request.forwardedFor && !LastElement(*request.forwardedFor).empty())
        seen.client = LastElement(*request.forwardedFor);
    return seen;
}

}  // namespace orb::server
