// orbtallix serve: the operations over HTTP (the server/ front end) until
// Ctrl-C or TERM.
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/parse.h"
#include "cli/commands.h"
#include "cli/help_fragments.h"
#include "cli/job.h"
#include "cli/link.h"
#include "client/job_runner.h"
#include "fleet/plan.h"
#include "net/adapters.h"
#include "protocol/ipv4.h"
#include "server/server.h"

namespace orb::cli {

namespace {

// Serves the module operations over HTTP until a stop is requested. Run first settles the address,
// token, transport and watch options and turns down bad combinations before the network is
// touched. It then builds the job runner that the server works through, binds the port and prints
// the URLs. The server runs on the calling thread while a second thread polls for the stop request
// and ends it; both share one flag that tells the poller when to finish.
constexpr std::string_view kHelpStart =
    R"(Usage: orbtallix serve [--listen ADDR:PORT] [--token-file FILE] [--allow-host NAME]...
                       [--tls-cert FILE --tls-key FILE] [--trusted-proxy ADDR]
                       [--watch SECONDS [--plan PLAN.json]]
                       [-a ADAPTER|all] [--target ...]
Answer the module operations as JSON over HTTP under /api/v1/ until Ctrl-C.
The first line on standard output is the URL to open, with the token that
every request must carry (scripts send it as "Authorization: Bearer TOKEN");
listening on 0.0.0.0, one URL a line for each address of this host.
A fresh random token is made at each start unless --token-file gives one.
Requests whose Host header names no address of this server (421) or that
come from another site's page (403) are refused; bodies over 1 MiB get 413,
a client silent for 10 s is closed. At most 64 connections are held at once
(8 of them event streams); one more gets 503 with Retry-After at once.
One job at a time uses the modules' port: a request that finds it busy
(read, write, reset, search, apply, doctor) waits in line up to 10 s, then
gets 409. GET /api/v1/events streams search rows, job progress and
job ends as they happen. With --watch, GET /metrics answers Prometheus'
text format behind the same token.

Options:
      --listen ADDR:PORT  the IPv4 address and port to listen on (default
                      127.0.0.1:8650, this host only). Any other address
                      (0.0.0.0: every one) lets other hosts in, and then
                      needs --tls-cert and --tls-key, or --trusted-proxy, so
                      that the token never travels in the clear; a warning
                      names the address.
      --token-file FILE  the token is FILE's first line (16 characters or
                      more), and the URL printed carries none. FILE must be
                      readable by its owner only (mode 0600).
      --allow-host NAME  answer requests whose Host header is NAME too (a
                      name the host is reached by, a reverse proxy's);
                      repeatable
      --tls-cert FILE  HTTPS: the certificate (PEM, the chain after it)
      --tls-key FILE   HTTPS: its private key (PEM, not under a passphrase)
                      (Linux builds; the Windows build has no TLS)
      --trusted-proxy ADDR  the reverse proxy in front (an IPv4 address):
                      from it alone X-Forwarded-Host (checked as the Host),
                      X-Forwarded-Proto and X-Forwarded-For count; from any
                      other client they are ignored. Off loopback without
                      TLS, only the proxy and this host are answered (403)
      --watch SECONDS  search for the modules, pause SECONDS (0.5 to 86400),
                      search again, until the end: each round one job on
                      the modules' port like any other, so that a user's job
                      waits at most one round. GET /api/v1/modules keeps every
                      module seen since the start, marked "up": false and its
                      "last_seen" when it stops answering; GET /metrics tells
                      presence and drift to Prometheus (docs/SERVE.md)
      --plan PLAN.json  with --watch: each round also reads the modules the
                      plan names and counts the planned fields each holds
                      otherwise ("drift"), as apply --dry-run would; nothing
                      is ever written
)";
constexpr std::string_view kAdapterOrAll = R"(  -a, --adapter IFNAME|IPV4|all
                      the adapters the operations go out on (default: all
                      usable ones; see orbtallix --help)
)";
constexpr std::string_view kHelpEnd = R"(
Exit status: 0 after Ctrl-C or TERM, 1 when the address cannot be listened
on, 2 on bad usage (a malformed address, a token file that is missing, too
short or readable by others, TLS files that cannot be used, another host's
address without TLS or a trusted proxy, a --plan that cannot be read or is
refused).
)";

constexpr std::array<OptionDef, 9> kOptions{{
    kTargetOption,
    {"listen", 0, true, false},
    {"token-file", 0, true, false},
    {"allow-host", 0, true, true},
    {"tls-cert", 0, true, false},
    {"tls-key", 0, true, false},
    {"trusted-proxy", 0, true, false},
    {"watch", 0, true, false},
    {"plan", 0, true, false},
}};

// The token of --token-file, or why it is refused.
orb::Result<std::string> ReadTokenFile(const std::string& path) {
    namespace fs = std::filesystem;
    // The overload with an error code reports a missing path through ec and does not throw.
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // A link is followed to its target, so a link to a regular file is accepted, while a directory
    // or a pipe is refused.
    if (ec || !fs::is_regular_file(status)) return orb::InvalidError(path + ": not a readable file");
#ifndef _WIN32  // Windows keeps access in ACLs; these bits say nothing there
    // Keeps the permission bits of the group and of others. Mode 0640 leaves 040 and is refused;
    // 0600 leaves nothing and passes.
    const auto loose = status.permissions() & (fs::perms::group_all | fs::perms::others_all);
    if (loose != fs::perms::none) {
        return orb::InvalidError(path + ": other users may read or change it (mode " +
                                 [&] {
                                     char mode[8];
                                     // Four octal digits and the terminator need 5 of the 8 bytes;
                                     // the mask limits the value to 7777.
                                     std::snprintf(mode, sizeof mode, "%04o",
                                                   static_cast<unsigned>(status.permissions() & fs::perms::mask));
                                     return std::string(mode);
                                 }() +
                                 "); whoever reads the token can change the modules: chmod 600 " + path);
    }
#endif
    // Opened in binary so that line ends arrive unchanged on every platform; the carriage return
    // of a CRLF file is removed below.
    std::ifstream in(path, std::ios::binary);
    std::string token;
    // Only the first line is used. If the file cannot be opened or is empty, the token stays empty
    // and the length test refuses it.
    std::getline(in, token);
    if (!token.empty() && token.back() == '\r') token.pop_back();
    // Blanks are refused, not trimmed, so a trailing space gives an error here instead of a token
    // that clients fail to match.
    if (token.size() < 16 || token.find_first_of(" \t") != std::string::npos)
        return orb::InvalidError(path + ": the token must be one line of 16 or more characters without spaces");
    return token;
}

// --tls-*, --trusted-proxy and whether the address may be listened on:
// off loopback the token must not travel in the clear, so such a server
// speaks HTTPS itself or sits behind a proxy that does. Empty: fine.
std::string TransportRefusal(const ParsedArgs& args, server::ServeOptions& options) {
    // Besides judging, this function stores the TLS files and the proxy in options. The address
    // must already be set there, because the last test depends on it.
    const auto cert = args.Get("tls-cert"), key = args.Get("tls-key");
    if (cert || key) {
        if (!server::TlsBuilt())
            return "--tls-cert/--tls-key: this build of orbtallix has no TLS (the Windows build); listen on "
                   "loopback, or behind a reverse proxy that speaks HTTPS (--trusted-proxy)";
        // Reached with at least one of the two given, so it catches a certificate without its key
        // and the reverse.
        if (!cert || !key) return "--tls-cert and --tls-key come together: the certificate and its private key";
        options.tlsCert = *cert;
        options.tlsKey = *key;
    }
    if (const auto proxy = args.Get("trusted-proxy")) {
        if (!proto::ParseIpv4Text(*proxy))
            return "--trusted-proxy \"" + *proxy + "\": expected the proxy's IPv4 address, 127.0.0.1";
        options.trustedProxy = *proxy;
    }
    // One of three conditions is enough: a loopback address, TLS, or a named proxy. It comes last
    // because it needs the fields filled in above.
    if (server::IsLoopbackName(options.address) || options.Tls() || !options.trustedProxy.empty()) return {};
    // A build without TLS is offered the proxy only, since the certificate options would be
    // refused there.
    return "--listen " + options.address + ": other hosts would send the token in the clear over plain HTTP; " +
           (server::TlsBuilt() ? "give --tls-cert FILE --tls-key FILE (HTTPS), or put" : "put") +
           " a reverse proxy that speaks HTTPS in front and name it with --trusted-proxy ADDR (docs/SERVE.md)";
}

// --watch and --plan, or why they are refused. Empty: fine.
// `planFault`: the refusal is the plan file's, not the command line's.
std::string WatchRefusal(const ParsedArgs& args, server::ServeOptions& options, bool& planFault) {
    const auto seconds = args.Get("watch");
    // Without --watch there is nothing to set up, but a plan given alone is refused, so that it is
    // not silently ignored.
    if (!seconds) return args.Get("plan") ? "--plan needs --watch SECONDS: the plan is watched, never applied" : "";
    const auto value = base::ParseNumber(*seconds, 0.5, 86400);
    if (!value) return "--watch \"" + *seconds + "\": expected seconds from 0.5 to 86400";
    server::WatchOptions watch;
    // Rounded to whole milliseconds, so 0.5 becomes 500 and 1.25 becomes 1250.
    watch.interval = std::chrono::milliseconds(std::llround(*value * 1000));
    if (const auto file = args.Get("plan")) {
        auto plan = fleet::ReadPlanFile(*file);
        // Raised before the plan is judged and lowered once it is accepted, so both returns in
        // between leave it set. The caller uses it to choose between an input error and a usage
        // error.
        planFault = true;
        if (!plan) return "--plan " + *file + ": " + plan.error().message;
        // The targets come from this command's own option, so a plan that brings its own is turned
        // down, not half obeyed.
        if (!plan->targets.empty())
            return "--plan " + *file + ": a plan's targets are not taken here: give serve --target instead";
        watch.plan = std::move(*plan);
        planFault = false;
    }
    // Stored only when every check has passed; after a refusal options.watch is left as it was.
    options.watch = std::move(watch);
    return {};
}

// The URLs a browser can open: the address listened on, or for 0.0.0.0
// this host's own (loopback first), never 0.0.0.0 itself.
std::vector<std::string> Urls(const server::ServeOptions& options, std::uint16_t port, bool withToken) {
    std::vector<std::string> hosts{options.address};
    if (options.address == "0.0.0.0") {
        // The wildcard address is replaced, not kept, because it cannot be opened in a browser;
        // each adapter's address then follows loopback.
        hosts = {"127.0.0.1"};
        for (const net::Adapter& a : net::EnumerateAdapters()) hosts.push_back(a.ipv4);
    }
    std::vector<std::string> urls;
    for (const std::string& host : hosts) {
        // The scheme follows the TLS setting. The token is added as a query parameter only when
        // withToken is set, which Run does for a token it made itself.
        urls.push_back(std::string(options.Tls() ? "https" : "http") + "://" + host + ":" + std::to_string(port) + "/" +
                       (withToken ? "?token=" + options.door.token : ""));
    }
    return urls;
}

int Run(const Command& self, const ParsedArgs& args) {
    server::ServeOptions options;
    const auto listen = args.Get("listen");
    if (listen) {
        const auto hostPort = base::ParseHostPort(*listen);
        // A host name is refused even if it would resolve; only a literal IPv4 address is taken.
        if (!hostPort || !proto::ParseIpv4Text(hostPort->host))
            return UsageError(self,
                              "--listen \"" + *listen + "\": expected an IPv4 address and a port, 127.0.0.1:8650");
        options.address = hostPort->host;
        options.port = hostPort->port;
    }
    // A token read from a file stays the same across restarts; one made here is new at each start,
    // so URLs printed by an earlier run no longer work.
    if (const auto file = args.Get("token-file")) {
        auto token = ReadTokenFile(*file);
        if (!token) return InputError(self, token.error().message);
        options.door.token = *token;
    } else {
        options.door.token = server::NewToken();
    }
    // The names accepted in the Host header. The server's own addresses are added further down,
    // before options is given to the server.
    options.door.hosts = args.All("allow-host");
    // For the tests: a ring small enough to see a client told it missed events.
    if (const char* ring = std::getenv("ORBTALLIX_TEST_EVENT_RING"))
        options.eventRing = std::strtoul(ring, nullptr, 10);
    // Has to follow the parsing of --listen, because whether plain HTTP is acceptable depends on
    // the address.
    if (const std::string refusal = TransportRefusal(args, options); !refusal.empty()) return UsageError(self, refusal);
    bool planFault = false;
    if (const std::string refusal = WatchRefusal(args, options, planFault); !refusal.empty())
        return planFault ? InputError(self, refusal) : UsageError(self, refusal);

    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);
    // Requests can arrive under any local address when all are listened on, so each adapter's
    // address is accepted as a Host. The list is taken once at the start; an address that appears
    // later is not in it.
    const bool everywhere = options.address == "0.0.0.0";
    if (everywhere) {
        for (const net::Adapter& a : net::EnumerateAdapters()) options.door.hosts.push_back(a.ipv4);
    } else {
        options.door.hosts.push_back(options.address);
    }

    client::JobOptions jobOptions;
    // How long a job waits in line for the modules' port before it gives up.
    jobOptions.portWait = kPortWait;
    client::JobRunner runner(setup->options, jobOptions);
    // With no adapter list, the single chosen adapter is passed as a list of one.
    runner.SetAdapters(setup->adapters.empty() ? std::vector<net::Adapter>{setup->adapter} : setup->adapters);
    (void)runner.WhileIdle([&](client::Session& session) {
        // Targets are set on the session before the server exists, so they are in place for the
        // first request.
        if (!setup->targetsByAdapter.empty()) session.SetTargets(setup->targetsByAdapter);
        return true;
    });
    // Made from the runner and declared after it, so it is destroyed first and never refers to a
    // runner that is gone.
    const StopReach reach(runner);

    server::Server http(options, runner);
    // Binding is separate from running so that a failure is known before any URL is printed, and
    // the URLs carry the port that was really bound.
    const auto port = http.Bind();
    // An error of the kind Invalid counts as bad input (2); any other bind error, such as a port
    // that cannot be listened on, gives 1.
    if (!port && port.error().kind == orb::ErrorKind::Invalid) return InputError(self, port.error().message);
    if (!port) return Fail(self, port.error().message, kExitFailed);
    // Without TLS a trusted proxy must be set at this point, as TransportRefusal turned away every
    // other case off loopback, so the warning can name it.
    if (!server::IsLoopbackName(options.address)) {
        Note(self, "warning: listening on " + options.address + ":" + std::to_string(*port) +
                       ", reachable from other hosts" +
                       (options.Tls() ? "" : "; only the proxy at " + options.trustedProxy + " should speak to it"));
    }
    // With --token-file the URLs leave the token out, which keeps it off the terminal and out of
    // any log of this output.
    for (const std::string& url : Urls(options, *port, !args.Has("token-file"))) std::printf("%s\n", url.c_str());
    // Standard output is usually fully buffered when it goes to a pipe or file, and Run below
    // blocks; without the flush a script would wait for a URL still sitting in the buffer.
    std::fflush(stdout);

    // Ctrl-C and TERM only set a flag (a handler may do no more): the
    // server is stopped from here when it is seen.
    std::atomic<bool> ended{false};  // the server stopped by itself (its socket failed)
    // The first loop sleeps in steps of 100 ms until a stop is requested or the server has ended;
    // the second repeats the stop until Run has returned. If the server ends first, both loops
    // fall through and Stop is not called.
    std::thread stopper([&] {
        while (!StopRequested() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Again until Run has returned: a stop asked for before the server
        // began to listen (a TERM right after the URLs) would otherwise be
        // lost, and the server listen on.
        while (!ended) {
            http.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Blocks this thread for as long as the server runs.
    http.Run();
    // Has to be set before the join: the poller leaves its loops only on this flag, so in the
    // other order the join would wait for ever.
    ended = true;
    // The thread uses http and ended by reference, so it must finish before they are destroyed;
    // destroying a thread that is still joinable would also terminate the program.
    stopper.join();
    return kExitOk;
}

}  // namespace

// Built once, on the first call, with no positional arguments. The option list has no entry for a
// capture file, so the help text is composed without that section.
const Command& ServeCommand() {
    static const std::string kHelp = help::Compose({kHelpStart, help::Target(), kAdapterOrAll, help::Help(), kHelpEnd});
    static const Command c{
        "serve", "answer the operations as JSON over HTTP, a token on every request", kHelp, kOptions, {}, 0, 0, Run};
    return c;
}

}  // namespace orb::cli
