// Input: a request for serve's routes. Byte 0 picks the method and whether
// the path starts under /api/v1/; then lines: the path, the query
// (k=v&k=v), an If-Match value, and the rest is the body. The runner's
// modules are unreachable (requests go to a closed port on loopback and end
// at once), so no module is ever touched. Every answer must be a status the
// API gives, and a JSON answer must parse.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/job_runner.h"
#include "config/json_form.h"
#include "fuzz_check.h"
#include "server/api.h"

namespace {

orb::server::Api& TheApi() {
    static const auto runner = [] {
        orb::net::LinkOptions link;
        link.destinationIp = "127.0.0.1";
        link.destinationPort = 9;  // nothing answers there
        link.localPort = 0;
        link.receiveTimeoutMs = 1;
        link.timeoutsToEnd = 1;
        orb::net::Adapter adapter;
        adapter.name = "lo";
        adapter.ipv4 = "127.0.0.1";
        auto r = std::make_unique<orb::client::JobRunner>(link);
        r->SetAdapters({adapter});
        return r;
    }();
    static orb::server::Api api(*runner);
    return api;
}

std::string_view Line(std::string_view& rest) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    orb::server::ApiRequest request;
    request.method = kMethods[data[0] % 6];
    request.path = std::string((data[0] & 0x80) != 0 ? "/api/v1/" : "") + std::string(Line(rest));
    // The doctor runs the host's firewall tools: not a route to fuzz.
    if (request.path.find("doctor") != std::string::npos) return 0;
    std::string_view query = Line(rest);
    while (!query.empty()) {
        const std::string_view pair = query.substr(0, query.find('&'));
        query = pair.size() == query.size() ? std::string_view{} : query.substr(pair.size() + 1);
        const auto eq = pair.find('=');
        request.params[std::string(pair.substr(0, eq))] =
            eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (const std::string_view tag = Line(rest); !tag.empty()) request.headers["if-match"] = std::string(tag);
    request.body = std::string(rest);

    const orb::server::ApiReply reply = TheApi().Handle(request);
    FUZZ_CHECK(reply.status >= 200 && reply.status < 600);
    // The modules' list comes as a kept buffer, every other answer as its body.
    const std::string& body = reply.shared ? *reply.shared : reply.body;
    if (reply.contentType == "application/json" && reply.status != 304) FUZZ_CHECK(orb::config::ParseJson(body).ok());
    return 0;
}
