// The door's decisions on headers alone: which Host names pass, which
// Origins, which Authorization, and in which order a request is refused.
#include <gtest/gtest.h>

#include "server/door.h"

namespace orb::server {
namespace {

TEST(Door, HostNames) {
    const struct {
        const char* header;
        const char* name;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8650", "127.0.0.1", true},
        {"LocalHost:8650", "localhost", true},
        {"localhost", "localhost", true},
        {"[::1]:8650", "::1", true},
        {"127.9.8.7", "127.9.8.7", true},
        {"128.0.0.1:8650", "128.0.0.1", false},
        {"localhost.evil.example", "localhost.evil.example", false},
        {"127.0.0.1.nip.example:80", "127.0.0.1.nip.example", false},
        {"::1", "", false},  // an IPv6 address without brackets is no Host
        {"[::1", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostName(c.header), c.name) << c.header;
        EXPECT_EQ(IsLoopbackName(HostName(c.header)), c.loopback) << c.header;
    }
}

TEST(Door, RefusesInOrderHostOriginToken) {
    const DoorPolicy policy{"0123456789abcdef0123456789abcdef", {"10.0.0.5", "Plant.Example"}};
    const std::string bearer = "Bearer " + policy.token;
    const struct {
        const char* path;
        const char* host;
        std::optional<std::string_view> origin;
        std::string authorization;
        int status;  // 0: let in
    } cases[] = {
        {"/api/v1/modules", "127.0.0.1:8650", std::nullopt, bearer, 0},
        {"/api/v1/modules", "10.0.0.5:8650", std::nullopt, bearer, 0},
        {"/api/v1/modules", "plant.example", std::nullopt, bearer, 0},
        {"/api/v1/modules", "10.0.0.6:8650", std::nullopt, bearer, 421},
        {"/api/v1/modules", "evil.example", "http://evil.example", "", 421},  // the Host is judged first
        {"/api/v1/modules", "127.0.0.1:8650", "http://127.0.0.1:8650", bearer, 0},
        {"/api/v1/modules", "127.0.0.1:8650", "http://localhost:8650", bearer, 403},
        {"/api/v1/modules", "127.0.0.1:8650", "https://127.0.0.1:8650", bearer, 403},
        {"/api/v1/modules", "127.0.0.1:8650", "null", "", 403},  // the Origin before the token
        {"/api/v1/modules", "127.0.0.1:8650", std::nullopt, "", 401},
        {"/api/v1/modules", "127.0.0.1:8650", std::nullopt, "Bearer ", 401},
        {"/api/v1/modules", "127.0.0.1:8650", std::nullopt, "bearer " + policy.token, 401},
        {"/api/v1/modules", "127.0.0.1:8650", std::nullopt, bearer + "0", 401},
        {"/api/v1/modules", "127.0.0.1:8650", std::nullopt, bearer.substr(0, bearer.size() - 1), 401},
        {"/", "127.0.0.1:8650", std::nullopt, "", 0},  // the page itself needs no header
        // Prometheus' scrape tells what the module list does: the same token.
        {"/metrics", "127.0.0.1:8650", std::nullopt, "", 401},
        {"/metrics", "127.0.0.1:8650", std::nullopt, bearer + "0", 401},
        {"/metrics", "127.0.0.1:8650", std::nullopt, bearer, 0},
        {"/metrics", "evil.example", std::nullopt, bearer, 421},
    };
    for (const auto& c : cases) {
        const auto refusal = Admit({c.path, c.host, c.origin, c.authorization}, policy);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status)
            << c.host << " " << c.origin.value_or("-") << " " << c.authorization;
    }
    // A server without a token lets no one in.
    EXPECT_TRUE(Admit({"/api/v1/modules", "127.0.0.1", std::nullopt, "Bearer "}, DoorPolicy{}));
}

// Plain HTTP off loopback behind a proxy: a peer that came around the proxy
// is refused before its headers are believed, token or not; the proxy and
// this host pass on to the usual checks.
TEST(Door, PlainHttpBehindAProxyAnswersOnlyTheProxyAndThisHost) {
    DoorPolicy policy{"0123456789abcdef0123456789abcdef", {"10.0.0.5"}};
    policy.proxyOnly = "10.0.0.1";
    const std::string bearer = "Bearer " + policy.token;
    const struct {
        const char* peer;
        bool viaProxy;
        const char* host;
        std::string authorization;
        int status;
    } cases[] = {
        {"10.0.0.1", true, "10.0.0.5:8650", bearer, 0},
        {"10.0.0.1", true, "10.0.0.5:8650", "", 401},
        {"127.0.0.1", false, "127.0.0.1:8650", bearer, 0},
        {"::ffff:127.0.0.1", false, "127.0.0.1:8650", bearer, 0},
        {"10.0.0.9", false, "10.0.0.5:8650", bearer, 403},
        {"10.0.0.9", false, "10.0.0.5:8650", "", 403},
        {"10.0.0.9", false, "evil.example", bearer, 403},  // before the Host
        {"::ffff:10.0.0.9", false, "10.0.0.5:8650", bearer, 403},
        {"", false, "10.0.0.5:8650", bearer, 403},  // no peer known: not let in
    };
    for (const auto& c : cases) {
        DoorRequest request{"/api/v1/modules", c.host, std::nullopt, c.authorization};
        request.peer = c.peer;
        request.viaProxy = c.viaProxy;
        const auto refusal = Admit(request, policy);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.peer << " " << c.host;
        if (c.status == 403) {
            EXPECT_EQ(refusal->kind, "direct");
            EXPECT_NE(refusal->text.find("10.0.0.1"), std::string::npos) << refusal->text;
        }
    }
    // The page's token in the clear is refused as well.
    DoorRequest page{"/", "10.0.0.5:8650", std::nullopt, ""};
    page.peer = "10.0.0.9";
    EXPECT_TRUE(Admit(page, policy));
    // Without proxyOnly (loopback, TLS) the peer is not judged.
    policy.proxyOnly.clear();
    DoorRequest direct{"/api/v1/modules", "10.0.0.5:8650", std::nullopt, bearer};
    direct.peer = "10.0.0.9";
    EXPECT_FALSE(Admit(direct, policy));
}

TEST(Door, SessionCookieAndCsrf) {
    Sessions sessions(2);
    const Session mine = sessions.Open();
    DoorPolicy policy{"0123456789abcdef0123456789abcdef", {}};
    policy.sessions = &sessions;
    const std::string bearer = "Bearer " + policy.token, cookie = "theme=dark; orb_session=" + mine.id,
                      csrf = mine.csrf;
    const std::string stranger = "orb_session=" + NewToken();
    const struct {
        const char* method;
        std::string authorization;
        std::string cookie;
        std::string csrf;
        int status;  // 0: let in
        const char* kind;
    } cases[] = {
        {"GET", "", cookie, "", 0, ""},  // reading needs no CSRF header
        {"HEAD", "", cookie, "", 0, ""},
        {"POST", "", cookie, csrf, 0, ""},
        {"PATCH", "", cookie, csrf, 0, ""},
        {"POST", "", cookie, "", 403, "csrf"},  // what a foreign page's form or fetch looks like
        {"DELETE", "", cookie, "", 403, "csrf"},
        {"PUT", "", cookie, csrf + "0", 403, "csrf"},
        {"POST", "", cookie, policy.token, 403, "csrf"},  // the token is not the CSRF token
        {"OPTIONS", "", cookie, "", 403, "csrf"},         // only GET and HEAD count as reading
        {"GET", "", stranger, "", 401, "token"},          // a session this server did not open
        {"POST", "", stranger, csrf, 401, "token"},
        {"GET", "", "orb_session=", "", 401, "token"},
        {"GET", "", "xorb_session=" + mine.id, "", 401, "token"},             // another cookie's name
        {"POST", bearer, "", "", 0, ""},                                      // a script: no cookie, no CSRF header
        {"POST", bearer, cookie, "", 0, ""},                                  // the token decides
        {"GET", "Bearer " + std::string(32, '0'), cookie, "", 401, "token"},  // a wrong token is not saved by a cookie
    };
    for (const auto& c : cases) {
        DoorRequest request{"/api/v1/search", "127.0.0.1:8650", std::nullopt, c.authorization,
                            c.cookie,         c.csrf,           c.method};
        const auto refusal = Admit(request, policy);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.method << " " << c.cookie << " " << c.csrf;
        EXPECT_EQ(refusal ? refusal->kind : "", c.kind) << c.method << " " << c.cookie;
    }
    // Without sessions (a server that opened none) the cookie opens nothing.
    policy.sessions = nullptr;
    EXPECT_TRUE(Admit({"/api/v1/modules", "127.0.0.1", std::nullopt, "", cookie, "", "GET"}, policy));
    // The oldest session goes when more are open than kept.
    policy.sessions = &sessions;
    sessions.Open();
    sessions.Open();
    EXPECT_TRUE(Admit({"/api/v1/modules", "127.0.0.1", std::nullopt, "", cookie, "", "GET"}, policy));
}

TEST(Door, CookieParts) {
    EXPECT_EQ(SessionCookie({"abc", "x"}, false), "orb_session=abc; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(SessionCookie({"abc", "x"}, true), "orb_session=abc; Path=/; HttpOnly; SameSite=Strict; Secure");
    const struct {
        const char* header;
        const char* value;
    } cases[] = {{"orb_session=abc", "abc"},
                 {"a=1; orb_session=abc; b=2", "abc"},
                 {"a=1;orb_session=abc", "abc"},
                 {"orb_sessionx=abc", ""},
                 {"", ""},
                 {"orb_session", ""},
                 {"a=orb_session=abc", ""}};
    for (const auto& c : cases) EXPECT_EQ(CookieValue(c.header, "orb_session"), c.value) << c.header;
}

TEST(Door, TokensAreFreshAndHex) {
    const std::string a = NewToken(), b = NewToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orb::server
