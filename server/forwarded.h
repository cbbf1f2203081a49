// Which Host, scheme and client a request counts as having: its own Host
// header and socket, or, when it comes from the one trusted reverse proxy,
// what that proxy forwarded. From any other peer an X-Forwarded-* header is
// the client's own claim and is ignored: otherwise a page could name an
// allowed host in it and pass the Host check that stops DNS rebinding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orb::server {

struct PeerRequest {
    std::string_view peer;  // the socket's remote address
    std::string_view host;  // the Host header; empty when absent
    std::optional<std::string_view> forwardedHost, forwardedProto, forwardedFor;
};

struct Seen {
    std::string host;    // what the door checks as the Host
    std::string scheme;  // "http" or "https": the page's origin, and whether its cookie is Secure
    std::string client;  // the client's address
    bool viaProxy = false;
};

// trustedProxy: an IPv4 address, or empty for none. tls: this server
// itself speaks TLS. Of a forwarded list ("a, b") the last element counts:
// it is the one the trusted proxy added; the ones before it came with the
// request and anyone could have written them.
Seen SeenAs(const PeerRequest& request, std::string_view trustedProxy, bool tls);

}  // namespace orb::server
