// The door of `orbtallix serve`: what every request must show before any
// route sees it, decided on the request's headers alone (nothing is read of
// its body, nothing reaches a module), and the one form of an API error.
#pragma once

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

struct DoorPolicy {
    std::string token;
    // Names the Host header may carry besides loopback ones: the address
    // listened on (each of the host's addresses when that is 0.0.0.0) and
    // every --allow-host name. Compared without letter case.
    std::vector<std::string> hosts;
};

struct DoorRequest {
    std::string_view path;
    std::string_view host;  // the Host header; empty when absent
    std::optional<std::string_view> origin;
    std::string_view authorization;    // the Authorization header; empty when absent
    std::string_view scheme = "http";  // "https" under TLS or from a trusted proxy that says so
};

// nullopt: let it in. Otherwise the refusal, checked in this order: the Host
// (421: the name is not one this server answers for, which is what a DNS
// rebinding page sends), the Origin (403: a page of another site), then the
// token on /api/ (401).
std::optional<ApiError> Admit(const DoorRequest& request, const DoorPolicy& policy);

// The Host header's name without its port and brackets, in lower case:
// "[::1]:8650" -> "::1", "LocalHost:8650" -> "localhost".
std::string HostName(std::string_view hostHeader);
// localhost, 127.0.0.0/8, ::1.
bool IsLoopbackName(std::string_view name);

// 128 random bits as 32 hexadecimal digits.
std::string NewToken();
// Compares in a time that does not depend on where they differ.
bool SameToken(std::string_view a, std::string_view b);

}  // namespace orb::server
