// `orbtallix serve`'s listening side: the HTTP library, the door in front of
// every request, the same headers on every answer, bounded bodies and idle
// clients, and the API's routes behind it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/job_runner.h"
#include "server/door.h"
#include "server/events.h"
#include "server/watch.h"

namespace orb::server {

// A fixed port, so that a bookmark and a unit's URL keep working: above the
// registered ranges that common services use, away from the modules' 50000
// and 60000.
inline constexpr std::uint16_t kDefaultPort = 8650;
// Room for a plant's worth of pages and scripts polling at once (50 in the
// benchmark) and the event streams; a thread each.
inline constexpr std::size_t kConnections = 64;

struct ServeOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = kDefaultPort;  // 0: any free port (tests)
    DoorPolicy door;
    std::size_t bodyLimit = 1 << 20;  // larger bodies: 413, unread
    std::chrono::seconds idle{10};    // a client silent this long is closed
    // HTTPS with these PEM files (a certificate chain, its private key);
    // both empty: plain HTTP. Only where TlsBuilt().
    std::string tlsCert, tlsKey;
    // The one peer (an IPv4 address) whose X-Forwarded-Host, -Proto and
    // -For count; empty: nobody's (server/forwarded.h).
    std::string trustedProxy;
    bool Tls() const { return !tlsCert.empty(); }
    // The connections held at once, each on a thread of its own from its
    // accept to its close (the library keeps a kept-alive connection's
    // thread through its idle wait): one more is refused at once (503,
    // Retry-After) instead of waiting in line for another's idle time. Of
    // them, event streams may hold `eventClients` (one more stream gets
    // 503); the rest keep answering the API.
    std::size_t connections = kConnections;
    std::size_t eventClients = kEventClients;
    std::size_t eventRing = kEventRing;
    // An event stream with nothing to say sends a comment this often.
    std::chrono::milliseconds heartbeat{5000};
    // --watch: a search every so often, GET /metrics and the module list
    // kept up to date from it (server/watch.h); none: /metrics answers 404.
    std::optional<WatchOptions> watch;
};

// Whether this build can speak TLS: Linux builds link OpenSSL; the Windows
// build does not (loopback or a reverse proxy there).
bool TlsBuilt();

class Server {
public:
    Server(ServeOptions options, client::JobRunner& runner);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the TLS files when asked and binds the address; the port bound
    // (the one asked, or the one given for 0), or why it could not be: an
    // Invalid error for the TLS files, a Socket error for the address.
    Result<std::uint16_t> Bind();
    // Answers until Stop (and starts the watch); on the caller's thread, the
    // requests on a pool.
    void Run();
    // From any thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orb::server
