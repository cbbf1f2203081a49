// Whose X-Forwarded-* headers count: the trusted proxy's alone, and of a
// list only the element that proxy added.
#include <gtest/gtest.h>

#include "server/door.h"
#include "server/forwarded.h"

namespace orb::server {
namespace {

TEST(Forwarded, OnlyTheTrustedPeersHeadersCount) {
    using O = std::optional<std::string_view>;
    const struct {
        const char* what;
        const char* peer;
        const char* trusted;
        bool tls;
        O fHost, fProto, fFor;
        const char* host;  // as the door then sees them
        const char* scheme;
        const char* client;
    } cases[] = {
        {"no proxy configured", "10.0.0.9", "", false, "plant.example", "https", "10.0.0.7", "own:8650", "http",
         "10.0.0.9"},
        {"another peer", "10.0.0.9", "10.0.0.1", false, "plant.example", "https", "10.0.0.7", "own:8650", "http",
         "10.0.0.9"},
        {"another peer, own TLS", "10.0.0.9", "10.0.0.1", true, O{}, "http", O{}, "own:8650", "https", "10.0.0.9"},
        {"the proxy", "10.0.0.1", "10.0.0.1", false, "plant.example", "https", "10.0.0.7", "plant.example", "https",
         "10.0.0.7"},
        {"the proxy, as a dual-stack socket shows it", "::ffff:10.0.0.1", "10.0.0.1", false, "plant.example", O{}, O{},
         "plant.example", "http", "::ffff:10.0.0.1"},
        {"the proxy without forwarded headers", "10.0.0.1", "10.0.0.1", true, O{}, O{}, O{}, "own:8650", "https",
         "10.0.0.1"},
        // The elements before the last came with the request: the client's claims.
        {"lists: the last element", "10.0.0.1", "10.0.0.1", false, "evil.example, plant.example", "http ,HTTPS",
         "6.6.6.6, 10.0.0.7", "plant.example", "https", "10.0.0.7"},
        {"a scheme no page has", "10.0.0.1", "10.0.0.1", false, O{}, "javascript", O{}, "own:8650", "http", "10.0.0.1"},
        {"a peer whose text only starts like the proxy's", "10.0.0.11", "10.0.0.1", false, "plant.example", O{}, O{},
         "own:8650", "http", "10.0.0.11"},
    };
    for (const auto& c : cases) {
        const Seen seen = SeenAs({c.peer, "own:8650", c.fHost, c.fProto, c.fFor}, c.trusted, c.tls);
        EXPECT_EQ(seen.host, c.host) << c.what;
        EXPECT_EQ(seen.scheme, c.scheme) << c.what;
        EXPECT_EQ(seen.client, c.client) << c.what;
    }
}

// The page's own origin follows the scheme it was served over: under TLS (or
// behind an HTTPS proxy) an http:// Origin is another site.
TEST(Forwarded, OriginFollowsTheScheme) {
    const DoorPolicy policy{"0123456789abcdef0123456789abcdef", {"plant.example"}};
    const std::string bearer = "Bearer " + policy.token;
    const struct {
        const char* scheme;
        const char* origin;
        int status;  // 0: let in
    } cases[] = {
        {"https", "https://plant.example", 0},
        {"https", "http://plant.example", 403},
        {"http", "https://plant.example", 403},
        {"http", "http://plant.example", 0},
    };
    for (const auto& c : cases) {
        const auto refusal = Admit({.path = "/api/v1/modules",
                                    .host = "plant.example",
                                    .origin = std::string_view(c.origin),
                                    .authorization = bearer,
                                    .scheme = c.scheme},
                                   policy);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.scheme << " " << c.origin;
    }
}

}  // namespace
}  // namespace orb::server
