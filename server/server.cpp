#include "server/server.h"

#include <algorithm>
#include <cctype>

// The one translation unit that includes the HTTP library: it is large.
#include <httplib.h>

#include "server/api.h"
#include "server/forwarded.h"

namespace orb::server {

bool TlsBuilt() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    return true;
#else
    return false;
#endif
}

struct Server::Impl {
    Impl(ServeOptions o, client::JobRunner& runner) : options(std::move(o)), api(runner) {}
    ServeOptions options;
    Api api;
    std::unique_ptr<httplib::Server> http;
    std::string tlsError;  // why the TLS files could not be used; empty: they could
};

namespace {

void Answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// Every value of a header that may come more than once, as one list.
std::optional<std::string> AllValues(const httplib::Request& req, const char* key) {
    const std::size_t n = req.get_header_value_count(key);
    if (n == 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? ", " : "") + req.get_header_value(key, i);
    return out;
}

Seen SeenOf(const httplib::Request& req, const ServeOptions& options) {
    const std::string host = req.get_header_value("Host");
    const auto fHost = AllValues(req, "X-Forwarded-Host"), fProto = AllValues(req, "X-Forwarded-Proto"),
               fFor = AllValues(req, "X-Forwarded-For");
    const auto view = [](const std::optional<std::string>& v) {
        return v ? std::optional<std::string_view>(*v) : std::nullopt;
    };
    return SeenAs({req.remote_addr, host, view(fHost), view(fProto), view(fFor)}, options.trustedProxy, options.Tls());
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
std::string OpenSslReason() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "not usable";
}

std::unique_ptr<httplib::Server> TlsServer(const ServeOptions& o, std::string& error) {
    return std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION);
        // A key under a passphrase would make OpenSSL ask on the terminal,
        // which a service has not: refuse it instead.
        SSL_CTX_set_default_passwd_cb(&ctx, [](char*, int, int, void*) { return 0; });
        if (SSL_CTX_use_certificate_chain_file(&ctx, o.tlsCert.c_str()) != 1)
            error = "--tls-cert " + o.tlsCert + ": not a PEM certificate (" + OpenSslReason() + ")";
        else if (SSL_CTX_use_PrivateKey_file(&ctx, o.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1)
            error = "--tls-key " + o.tlsKey + ": not the unencrypted PEM private key of --tls-cert " + o.tlsCert +
                    " (" + OpenSslReason() + ")";
        return error.empty();
    });
}
#else
std::unique_ptr<httplib::Server> TlsServer(const ServeOptions&, std::string& error) {
    error =
        "this build of orbtallix has no TLS (Linux builds have it): listen on loopback, or behind a reverse "
        "proxy that speaks HTTPS (--trusted-proxy)";
    return std::make_unique<httplib::Server>();
}
#endif

}  // namespace

Server::Server(ServeOptions options, client::JobRunner& runner)
    : impl_(std::make_unique<Impl>(std::move(options), runner)) {
    impl_->http =
        impl_->options.Tls() ? TlsServer(impl_->options, impl_->tlsError) : std::make_unique<httplib::Server>();
    httplib::Server& http = *impl_->http;
    http.set_payload_max_length(impl_->options.bodyLimit);
    const auto idle = impl_->options.idle.count();
    http.set_read_timeout(idle, 0);
    http.set_write_timeout(idle, 0);
    http.set_keep_alive_timeout(idle);
    // A script's kept-alive connection is not cut every few requests (the
    // library's default is 5).
    http.set_keep_alive_max_count(1000);
    // An answer goes out as headers then body: without this, Nagle holds the
    // body until the client acknowledges the headers, which a client delays
    // by up to 40 ms (measured: 48 ms for every request on a kept-alive
    // connection; scripts/bench-serve.py).
    http.set_tcp_nodelay(true);
    http.set_default_headers({
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    });
    // Before any route and before the body is read.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Held here: the library hands out its headers as copies.
        const std::string origin = req.get_header_value("Origin"),
                          authorization = req.get_header_value("Authorization");
        const Seen seen = SeenOf(req, impl_->options);
        const DoorRequest door{req.path, seen.host,
                               req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt,
                               authorization, seen.scheme};
        if (const auto refusal = Admit(door, impl_->options.door)) {
            if (refusal->status == 401) res.set_header("WWW-Authenticate", "Bearer");
            Answer(res, refusal->status, ErrorBody(*refusal));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A cookie given over HTTPS (this server's TLS, or a trusted proxy's)
    // is Secure, whichever route gave it: a browser then never sends it back
    // over plain HTTP, where anyone on the path could read it.
    http.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!res.has_header("Set-Cookie") || SeenOf(req, impl_->options).scheme != "https") return;
        const auto [begin, end] = res.headers.equal_range("Set-Cookie");
        for (auto it = begin; it != end; ++it) {
            std::string lower = it->second;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (lower.find("; secure") == std::string::npos) it->second += "; Secure";
        }
    });
    const auto route = [this](const httplib::Request& req, httplib::Response& res) {
        ApiRequest request{req.method, req.path, {}, req.body};
        for (const auto& [key, value] : req.params) request.params.emplace(key, value);
        const ApiReply reply = impl_->api.Handle(request);
        Answer(res, reply.status, reply.body);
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
    if (!impl_->tlsError.empty()) return orb::InvalidError(impl_->tlsError);
    httplib::Server& http = *impl_->http;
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

void Server::Run() { impl_->http->listen_after_bind(); }

void Server::Stop() { impl_->http->stop(); }

}  // namespace orb::server
