/*
 * Decides whether a request may reach a route and keeps the sessions of browsers. Admit checks, in
 * order, how the connection came, the Host name, the Origin and, for /api/ paths and /metrics, a
 * Bearer token or a session cookie; the first check that fails gives the error, and an empty
 * result admits the request. SessionCookie writes out a session from Open, CookieValue takes its
 * id from a later request, and Find looks it up. Sessions guards its list with a mutex and hands
 * out copies.
 */
#include "server/door.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "config/json_form.h"
#include "protocol/ipv4.h"

namespace orb::server {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

std::string ErrorBody(const ApiError& error) {
    config::Json o = config::Json::object();
    o["kind"] = error.kind;
    if (!error.field.empty()) o["field"] = error.field;
    if (!error.module.empty()) o["module"] = error.module;
    o["text"] = error.text;
    return config::DumpJson(config::Json{{"error", o}});
}

// Drops the port and lowers the case: "[::1]:8080" gives "::1", "Example:8080" gives "example". An
// unclosed bracket or a bare IPv6 address gives an empty name, which Admit refuses.
std::string HostName(std::string_view host) {
    if (StartsWith(host, "[")) {
        const auto close = host.find(']');
        return close == std::string_view::npos ? std::string() : Lower(host.substr(1, close - 1));
    }
    // One colon at most: a bare IPv6 address is not a valid Host header.
    const auto colon = host.find(':');
    if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) return {};
    return Lower(host.substr(0, colon));
}

bool IsLoopbackName(std::string_view name) {
    if (name == "localhost" || name == "::1") return true;
    if (StartsWith(name, "::ffff:")) name.remove_prefix(7);
    const auto ip = proto::ParseIpv4Text(name);
    return ip && (*ip)[0] == 127;
}

std::optional<ApiError> Admit(const DoorRequest& request, const DoorPolicy& policy) {
    // Before anything is believed of the request: it came in the clear.
    if (!policy.proxyOnly.empty() && !request.viaProxy && !IsLoopbackName(request.peer)) {
        return ApiError{403, "direct", "", "",
                        "this server speaks plain HTTP and answers other hosts only through its reverse proxy at " +
                            policy.proxyOnly +
                            ": connect through the proxy (HTTPS); a request sent here directly travels in the clear, "
                            "token included"};
    }
    const std::string name = HostName(request.host);
    // Loopback names pass without being listed. A page under a foreign name that resolves to this
    // machine still sends that name as Host, and is stopped here.
    const bool known =
        !name.empty() && (IsLoopbackName(name) || std::any_of(policy.hosts.begin(), policy.hosts.end(),
                                                              [&](const std::string& h) { return Lower(h) == name; }));
    if (!known) {
        return ApiError{421, "host", "Host", "",
                        "the Host header \"" + std::string(request.host) +
                            "\" names no address of this server; start it with --allow-host NAME to answer for NAME"};
    }
    // A browser sends Origin with every request a page makes across sites
    // (and with a same-site POST): only the server's own origin may act.
    if (request.origin && Lower(*request.origin) != std::string(request.scheme) + "://" + Lower(request.host)) {
        return ApiError{403, "origin", "Origin", "",
                        "requests from the page at \"" + std::string(*request.origin) + "\" are refused"};
    }
    // Prometheus' scrape tells as much as the module list: the same token.
    if (!StartsWith(request.path, "/api/") && request.path != "/metrics") return std::nullopt;
    // A script's token: it acts as itself, no page involved, no CSRF header.
    // A wrong one is refused even when a cookie would have let it in.
    const std::string_view session = CookieValue(request.cookie, kSessionCookie);
    if (!request.authorization.empty() || session.empty()) {
        constexpr std::string_view kBearer = "Bearer ";
        if (!StartsWith(request.authorization, kBearer) ||
            !SameToken(request.authorization.substr(kBearer.size()), policy.token)) {
            return ApiError{401, "token", "Authorization", "",
                            request.authorization.empty() ? "this request needs the token: Authorization: Bearer TOKEN"
                                                          : "the token is not this server's"};
        }
        return std::nullopt;
    }
    const auto found = policy.sessions ? policy.sessions->Find(session) : std::nullopt;
    if (!found) {
        return ApiError{401, "token", "Cookie", "",
                        "this session is not open (the server was restarted?): open the address with the token again"};
    }
    // The browser sends the cookie with whatever a page asks; only the
    // server's own page knows the session's CSRF token to send with it.
    if (request.method != "GET" && request.method != "HEAD" && !SameToken(request.csrf, found->csrf)) {
        // GET and HEAD never get here, so the check covers changes only as long as no route
        // changes anything on those two.
        return ApiError{403, "csrf", std::string(kCsrfHeader), "",
                        request.csrf.empty() ? "a change through the session cookie needs the X-CSRF-Token header "
                                               "(GET /api/v1/session gives it)"
                                             : "the X-CSRF-Token header is not this session's"};
    }
    return std::nullopt;
}

Session Sessions::Open() {
    Session session{NewToken(), NewToken()};
    std::lock_guard lock(mutex_);
    // Newest at the back, so the loop below drops the oldest: with most_ at 2, a third Open ends
    // the first session.
    sessions_.push_back(session);
    while (sessions_.size() > most_) sessions_.pop_front();
    return session;
}

std::optional<Session> Sessions::Find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const Session& s : sessions_)
        if (SameToken(id, s.id)) return s;
    return std::nullopt;
}

// HttpOnly hides the id from page scripts, and SameSite=Strict keeps the cookie off requests from
// other sites. Secure limits it to HTTPS, so the flag has to match how the page is served.
std::string SessionCookie(const Session& session, bool secure) {
    return std::string(kSessionCookie) + "=" + session.id + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

// From "a=1; b=2" the name b gives 2, once the leading space is gone. The first match wins, a
// missing and an empty value look the same, and the result points into header, so it lasts only as
// long as that text.
std::string_view CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        std::string_view pair = header.substr(0, semicolon);
        header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    }
    return {};
}

std::string NewToken() {
    std::random_device random;  // the system's source (getrandom, rand_s on Windows)
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    // 4 words of 8 hex digits, 4 bits each: 32 characters, 128 bits.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = random();
        for (int j = 0; j < 8; ++j, word >>= 4) token += kHex[word & 15];
    }
    return token;
}

// Goes through the longer text to its end whatever differs, so the time taken does not tell how
// much of a guess was right. b is the expected token: an empty one matches nothing, so an unset
// token lets no one in.
bool SameToken(std::string_view a, std::string_view b) {
    // Set to 1 for unequal lengths, because a missing character counts as 0 below and could equal
    // a real zero byte.
    unsigned diff = a.size() != b.size();
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        diff |= x ^ y;
    }
    return diff == 0 && !b.empty();
}

}  // namespace orb::server
