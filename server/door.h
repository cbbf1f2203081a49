// The door of `orbtallix serve`: what every request must show before any
// route sees it, decided on the request's headers alone (nothing is read of
// its body, nothing reaches a module), and the one form of an API error.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::server {

// An error as the API answers it: {"kind", "field" or "module" when one is
// named, "text"}.
struct ApiError {
    int status = 400;
    std::string kind;    // "token", "host", "origin", "not_found", "too_large", "invalid", "busy", ...
    std::string field;   // the request's field at fault, or empty
    std::string module;  // the module's MAC, or empty
    std::string text;
};
std::string ErrorBody(const ApiError& error);

// A browser's session: the page traded the token in its URL once for a
// cookie naming this session, and sends `csrf` as X-CSRF-Token with every
// request that changes anything (a foreign page can make the browser send
// the cookie, never that header).
struct Session {
    std::string id;
    std::string csrf;
};

// The sessions opened since the start, the newest `most` of them; a
// restart forgets them all (the page is opened with the token again).
class Sessions {
public:
    explicit Sessions(std::size_t most = 32) : most_(most) {}
    Session Open();
    std::optional<Session> Find(std::string_view id) const;

private:
    mutable std::mutex mutex_;
    std::size_t most_;
    std::deque<Session> sessions_;
};

inline constexpr std::string_view kSessionCookie = "orb_session";
inline constexpr std::string_view kCsrfHeader = "X-CSRF-Token";
// The Set-Cookie value for a session: HttpOnly (no script reads it),
// SameSite=Strict (no other site's page or link sends it), Path=/, and
// Secure when the page came over HTTPS (server/forwarded.h says when).
std::string SessionCookie(const Session& session, bool secure);
// A cookie's value in a Cookie header; empty when absent.
std::string_view CookieValue(std::string_view cookieHeader, std::string_view name);

struct DoorPolicy {
    std::string token;
    // Names the Host header may carry besides loopback ones: the address
    // listened on (each of the host's addresses when that is 0.0.0.0) and
    // every --allow-host name. Compared without letter case.
    std::vector<std::string> hosts;
    // The browsers' sessions; none: only the Bearer token opens /api/.
    const Sessions* sessions = nullptr;
    // The trusted proxy's address when this server speaks plain HTTP off
    // loopback behind it; empty otherwise. Then only the proxy and this
    // host may talk to it: any other peer has sent its token, cookie and
    // the answer would go back in the clear.
    std::string proxyOnly = {};
};

struct DoorRequest {
    std::string_view path;
    std::string_view host;  // the Host header; empty when absent
    std::optional<std::string_view> origin;
    std::string_view authorization;  // the Authorization header; empty when absent
    std::string_view cookie = {};    // the Cookie header; empty when absent
    std::string_view csrf = {};      // the X-CSRF-Token header; empty when absent
    std::string_view method = "GET";
    std::string_view scheme = "http";  // "https" under TLS or from a trusted proxy that says so
    std::string_view peer = {};        // the socket's remote address
    bool viaProxy = false;             // the peer is the trusted proxy
};

// nullopt: let it in. Otherwise the refusal, checked in this order: the peer
// (403 when the policy has proxyOnly and the peer is neither the proxy nor
// loopback: it came around the proxy, in the clear), the Host
// (421: the name is not one this server answers for, which is what a DNS
// rebinding page sends), the Origin (403: a page of another site), then on
// /api/ and /metrics the credentials: an Authorization header must carry the token
// (401), and without one the session cookie must name an open session
// (401) and, unless the method is GET or HEAD, X-CSRF-Token must be that
// session's (403).
std::optional<ApiError> Admit(const DoorRequest& request, const DoorPolicy& policy);

// The Host header's name without its port and brackets, in lower case:
// "[::1]:8650" -> "::1", "LocalHost:8650" -> "localhost".
std::string HostName(std::string_view hostHeader);
// localhost, 127.0.0.0/8, ::1 (also as a socket shows an IPv4 peer, ::ffff:127.0.0.1).
bool IsLoopbackName(std::string_view name);

// 128 random bits as 32 hexadecimal digits.
std::string NewToken();
// Compares in a time that does not depend on where they differ.
bool SameToken(std::string_view a, std::string_view b);

}  // namespace orb::server
