#include "server/server.h"

// The one translation unit that includes the HTTP library: it is large.
#include <httplib.h>

#include "server/api.h"

namespace orb::server {

struct Server::Impl {
    Impl(ServeOptions o, client::JobRunner& runner) : options(std::move(o)), api(runner) {}
    ServeOptions options;
    Api api;
    httplib::Server http;
};

namespace {

void Answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

}  // namespace

Server::Server(ServeOptions options, client::JobRunner& runner)
    : impl_(std::make_unique<Impl>(std::move(options), runner)) {
    httplib::Server& http = impl_->http;
    http.set_payload_max_length(impl_->options.bodyLimit);
    const auto idle = impl_->options.idle.count();
    http.set_read_timeout(idle, 0);
    http.set_write_timeout(idle, 0);
    http.set_keep_alive_timeout(idle);
    http.set_default_headers({
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    });
    // Before any route and before the body is read.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Held here: the library hands out its headers as copies.
        const std::string host = req.get_header_value("Host"), origin = req.get_header_value("Origin"),
                          authorization = req.get_header_value("Authorization");
        const DoorRequest door{req.path, host,
                               req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt,
                               authorization};
        if (const auto refusal = Admit(door, impl_->options.door)) {
            if (refusal->status == 401) res.set_header("WWW-Authenticate", "Bearer");
            Answer(res, refusal->status, ErrorBody(*refusal));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto route = [this](const httplib::Request& req, httplib::Response& res) {
        ApiRequest request{req.method, req.path, {}, req.body, {}};
        for (const auto& [key, value] : req.params) request.params.emplace(key, value);
        if (req.has_header("If-Match")) request.headers["if-match"] = req.get_header_value("If-Match");
        const ApiReply reply = impl_->api.Handle(request);
        for (const auto& [key, value] : reply.headers) res.set_header(key, value);
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType);
    };
    const std::string any = "/.*";
    http.Get(any, route);
    http.Post(any, route);
    http.Put(any, route);
    http.Patch(any, route);
    http.Delete(any, route);
    // What the library answers by itself (413, 400, 404 for a method it
    // has no route for), as the API's errors.
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            ApiError error{res.status, "http", "", "", httplib::detail::status_message(res.status)};
            if (res.status == 413) error = {413, "too_large", "body", "", "the body is larger than the server takes"};
            if (res.status == 404)
                error = {404, "not_found", "", "", "no such resource: " + req.method + " " + req.path};
            Answer(res, error.status, ErrorBody(error));
            return httplib::Server::HandlerResponse::Handled;
        }));
}

Server::~Server() { Stop(); }

Result<std::uint16_t> Server::Bind() {
    httplib::Server& http = impl_->http;
    const std::string& address = impl_->options.address;
    if (impl_->options.port == 0) {
        const int port = http.bind_to_any_port(address);
        if (port <= 0) return orb::MakeError(orb::ErrorKind::Socket);
        return static_cast<std::uint16_t>(port);
    }
    if (!http.bind_to_port(address, impl_->options.port)) {
        return orb::Error{orb::ErrorKind::Socket, 0,
                          "cannot listen on " + address + ":" + std::to_string(impl_->options.port) +
                              " (in use, or not an address of this host)"};
    }
    return impl_->options.port;
}

void Server::Run() { impl_->http.listen_after_bind(); }

void Server::Stop() { impl_->http.stop(); }

}  // namespace orb::server
