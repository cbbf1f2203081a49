#include "server/server.h"

#include <algorithm>
#include <cctype>

// The one translation unit that includes the HTTP library: it is large.
#include <httplib.h>

#include "config/json_form.h"
#include "server/api.h"
#include "server/connections.h"
#include "server/forwarded.h"
#include "server/metrics.h"
#include "server/web_assets.h"

namespace orb::server {

bool TlsBuilt() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    return true;
#else
    return false;
#endif
}

struct Server::Impl {
    Impl(ServeOptions o, client::JobRunner& runner)
        : options(std::move(o)),
          connections(options.connections),
          // Two connections at least stay for the API whatever the streams do.
          api(runner, options.eventRing, std::min(options.eventClients, connections.Most() - 2)) {
        options.door.sessions = &sessions;
        // Plain HTTP off loopback: only through the proxy (server/door.h).
        if (!options.Tls() && !options.trustedProxy.empty() && !IsLoopbackName(options.address))
            options.door.proxyOnly = options.trustedProxy;
        if (options.watch)
            watch = std::make_unique<Watch>(runner, *options.watch, [this, &runner](const WatchSnapshot& s) {
                api.SetWatched(s, runner.Adapters());
            });
    }
    ServeOptions options;
    Sessions sessions;
    Connections connections;
    Api api;
    std::unique_ptr<Watch> watch;  // --watch; stopped before the API goes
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

std::unique_ptr<httplib::Server> TlsServer(const ServeOptions& o, Connections& connections, std::string& error) {
    return std::make_unique<Listener<httplib::SSLServer>>(connections, [&](SSL_CTX& ctx) {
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
std::unique_ptr<httplib::Server> TlsServer(const ServeOptions&, Connections& connections, std::string& error) {
    error =
        "this build of orbtallix has no TLS (Linux builds have it): listen on loopback, or behind a reverse "
        "proxy that speaks HTTPS (--trusted-proxy)";
    return std::make_unique<Listener<httplib::Server>>(connections);
}
#endif

std::optional<Session> SessionOf(const httplib::Request& req, const Sessions& sessions) {
    const std::string cookie = req.get_header_value("Cookie");
    const std::string_view id = CookieValue(cookie, kSessionCookie);
    return id.empty() ? std::nullopt : sessions.Find(id);
}

// One event stream's place and when it last wrote, kept across the
// library's calls of its provider.
struct Stream {
    std::shared_ptr<void> slot;  // its place among the capped clients
    std::uint64_t position = 0;
    std::chrono::steady_clock::time_point written;
};

}  // namespace

Server::Server(ServeOptions options, client::JobRunner& runner)
    : impl_(std::make_unique<Impl>(std::move(options), runner)) {
    impl_->http = impl_->options.Tls() ? TlsServer(impl_->options, impl_->connections, impl_->tlsError)
                                       : std::make_unique<Listener<httplib::Server>>(impl_->connections);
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
    http.set_default_headers(SecurityHeaders());
    // Before any route and before the body is read.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        impl_->connections.Busy(true);
        // Held here: the library hands out its headers as copies.
        const std::string origin = req.get_header_value("Origin"),
                          authorization = req.get_header_value("Authorization");
        const std::string cookie = req.get_header_value("Cookie"),
                          csrf = req.get_header_value(std::string(kCsrfHeader).c_str());
        const Seen seen = SeenOf(req, impl_->options);
        const DoorRequest door{req.path,
                               seen.host,
                               req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt,
                               authorization,
                               cookie,
                               csrf,
                               req.method,
                               seen.scheme,
                               req.remote_addr,
                               seen.viaProxy};
        if (const auto refusal = Admit(door, impl_->options.door)) {
            if (refusal->status == 401) res.set_header("WWW-Authenticate", "Bearer");
            Answer(res, refusal->status, ErrorBody(*refusal));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Each connection is a task of this pool, from its accept to its close.
    http.new_task_queue = [this] { return new ConnectionPool(impl_->connections); };
    // A connection is idle again once its answer is written.
    http.set_logger([this](const httplib::Request&, const httplib::Response&) { impl_->connections.Busy(false); });
    // The page: the token in its URL traded once for a session cookie, and
    // the address without the token put back in the location bar.
    http.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Referrer-Policy", "no-referrer");
        if (req.has_param("token")) {
            if (!SameToken(req.get_param_value("token"), impl_->options.door.token)) {
                res.status = 401;
                res.set_content(SignInPage(true), "text/html; charset=utf-8");
                return;
            }
            // Secure when the page came over HTTPS (this server's TLS, or
            // the trusted proxy's): a browser then never sends it over plain
            // HTTP, where anyone on the path could read it.
            const bool https = SeenOf(req, impl_->options).scheme == "https";
            res.set_header("Set-Cookie", SessionCookie(impl_->sessions.Open(), https));
            res.set_redirect("/", 303);
            return;
        }
        if (!SessionOf(req, impl_->sessions)) {
            res.set_content(SignInPage(false), "text/html; charset=utf-8");
            return;
        }
        const WebFile page = WebPage();
        res.set_content(page.bytes.data(), page.bytes.size(), std::string(page.contentType));
    });
    // The page's scripts and style: no secret in them, so no session needed
    // (the door's Host and Origin checks still apply).
    http.Get("/web/(.+)", [](const httplib::Request& req, httplib::Response& res) {
        const auto file = FindWebFile(req.matches[1].str());
        if (!file) {
            Answer(res, 404, ErrorBody({404, "not_found", "", "", "no such file: " + req.path}));
            return;
        }
        res.set_content(file->bytes.data(), file->bytes.size(), std::string(file->contentType));
    });
    // What the page sends as X-CSRF-Token: only a page of this origin can
    // read it (no CORS header is ever sent).
    http.Get("/api/v1/session", [this](const httplib::Request& req, httplib::Response& res) {
        const auto session = SessionOf(req, impl_->sessions);
        config::Json o{{"via", session && !req.has_header("Authorization") ? "cookie" : "bearer"}};
        if (o["via"] == "cookie") o["csrf"] = session->csrf;
        Answer(res, 200, config::DumpJson(o));
    });
    http.Get("/api/v1/events", [this](const httplib::Request& req, httplib::Response& res) {
        EventRing& ring = impl_->api.Events();
        auto stream = std::make_shared<Stream>();
        stream->position = ring.LastId();
        if (req.has_header("Last-Event-ID")) {
            const auto id = ParseEventId(req.get_header_value("Last-Event-ID"));
            if (!id) {
                Answer(res, 400, ErrorBody({400, "invalid", "Last-Event-ID", "", "not an event id of this server"}));
                return;
            }
            stream->position = *id;
        }
        stream->slot = ring.Join();
        if (!stream->slot) {
            res.set_header("Retry-After", "5");
            Answer(res, 503,
                   ErrorBody({503, "too_many_streams", "", "",
                              std::to_string(ring.Clients()) +
                                  " event streams are open, as many as this server keeps; close one"}));
            return;
        }
        stream->written = std::chrono::steady_clock::now();
        res.set_header("X-Accel-Buffering", "no");  // a proxy passes each event on at once
        const auto heartbeat = impl_->options.heartbeat;
        res.set_chunked_content_provider("text/event-stream", [&ring, stream, heartbeat](std::size_t,
                                                                                         httplib::DataSink& sink) {
            // Short waits: a client that went away is seen within one,
            // and so is the server's stop.
            const EventBatch batch = ring.Next(stream->position, std::min(heartbeat, std::chrono::milliseconds(250)));
            std::string out;
            if (batch.missed) out += FormatMissed(*batch.missed);
            for (const Event& e : batch.events) out += FormatEvent(e);
            stream->position = batch.position;
            const auto now = std::chrono::steady_clock::now();
            if (out.empty() && now - stream->written >= heartbeat) out = kHeartbeat;
            if (!out.empty()) {
                if (!sink.write(out.data(), out.size())) return false;
                stream->written = now;
            } else if (!sink.is_writable()) {
                return false;
            }
            // Ended, and the connection closed rather than kept for a
            // next request: the stop waits for no client.
            if (batch.closed) {
                sink.done();
                return false;
            }
            return true;
        });
    });
    // Prometheus' scrape, behind the token like the API (the door).
    http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        if (!impl_->watch) {
            Answer(
                res, 404,
                ErrorBody({404, "not_found", "", "", "no watch runs: start serve with --watch SECONDS for /metrics"}));
            return;
        }
        res.set_content(MetricsText(*impl_->watch->Snapshot()), std::string(base::kMetricsContentType));
    });
    const auto route = [this](const httplib::Request& req, httplib::Response& res) {
        ApiRequest request{req.method, req.path, {}, req.body, {}};
        for (const auto& [key, value] : req.params) request.params.emplace(key, value);
        for (const char* name : {"If-Match", "If-None-Match"}) {
            if (!req.has_header(name)) continue;
            std::string lower(name);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            request.headers[lower] = req.get_header_value(name);
        }
        ApiReply reply = impl_->api.Handle(request);
        for (const auto& [key, value] : reply.headers) res.set_header(key, value);
        res.status = reply.status;
        if (reply.shared) {
            // Written from the API's kept copy: a poll of a large list
            // allocates nothing of its size.
            const std::size_t size = reply.shared->size();
            res.set_content_provider(
                size, reply.contentType,
                [body = std::move(reply.shared)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(body->data() + offset, length);
                });
        } else if (reply.status != 304) {
            res.set_content(reply.body, reply.contentType);
        }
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

void Server::Run() {
    if (impl_->watch) impl_->watch->Start();
    impl_->http->listen_after_bind();
}

void Server::Stop() {
    if (impl_->watch) impl_->watch->Stop();
    impl_->api.Events().Close();  // the streams end, so that the pool's threads can be joined
    impl_->http->stop();
    impl_->connections.CloseIdle();
}

}  // namespace orb::server
