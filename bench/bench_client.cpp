// Operations-library figures on loopback:
//  (1) one transaction through the exchange on a socket that is already
//      open, beside a bare sendto/recvfrom round trip, as a ratio;
//  (2) reading 1,000 simulated modules one after another (the window's way)
//      against all of them in a batch, 64 in flight, as a ratio; each module
//      takes 5 ms to answer, as a module's processor does;
//  (3) a search (both passes, quiet period 4 x 100 ms) while a peer floods
//      the session's port with junk: time to the end of the search;
//  (4) a search of 200 modules from two adapters at once (a link each, one
//      wait) against one adapter, as a ratio (goal <= 1.1 x): both are
//      loopback links here, each hearing every module.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "bench_support.h"
#include "client/session.h"
#include "net/exchange.h"
#include "net/udp_socket.h"
#include "ratio_reporter.h"
#include "sim/server.h"

using namespace orb;
using Clock = std::chrono::steady_clock;

namespace {

BENCHMARK(bench::BareRoundTrip)->Name("BM_BareRoundTrip")->UseRealTime();

void BM_ExchangeOnOpenSocket(benchmark::State& state) {
    net::Socket socket;
    net::detail::CreateUdpSocket(socket);
    if (net::detail::BindTransactionSocket(socket.get(), "127.0.0.1", "", 0) != 0) {
        state.SkipWithError("bind failed");
        return;
    }
    std::uint32_t destination = 0;
    net::detail::ParseIpv4("127.0.0.1", destination);
    const net::Link link{std::move(socket), "127.0.0.1", 0, destination, bench::Peer().Port(), -1, {}, 0};
    const proto::ConfigFrame request = proto::BuildReadRequest(proto::Generation::Current, {});
    for (auto _ : state) {
        net::Exchange exchange(link, 1);
        net::Transaction t;
        t.request = request;
        t.handler = [&request](const proto::ConfigFrame& reply) {
            return client::JudgeRead(request, proto::Generation::Current, reply).result;
        };
        exchange.Add(std::move(t));
        exchange.Run();
    }
}
BENCHMARK(BM_ExchangeOnOpenSocket)->UseRealTime();

std::unique_ptr<sim::SimServer> StartSim(int modules, sim::Behaviour behaviour) {
    sim::ServerOptions options;
    options.bindIp = "127.0.0.1";
    options.port = 0;
    auto server = std::make_unique<sim::SimServer>(sim::Simulator(sim::MakeModules(3, modules, 0), behaviour), options);
    std::string error;
    if (server->Start(error) != 0) return nullptr;
    return server;
}

net::LinkOptions Loopback(std::uint16_t port, int receiveTimeoutMs = 500) {
    net::LinkOptions o;
    o.destinationIp = "127.0.0.1";
    o.destinationPort = port;
    o.localPort = 0;
    o.receiveTimeoutMs = receiveTimeoutMs;
    return o;
}

// range(0): modules in flight at once (1: one after another).
void BM_ReadThousand(benchmark::State& state) {
    const int n = 1000;
    sim::Behaviour behaviour;
    behaviour.delayMs = 5;
    auto server = StartSim(n, behaviour);
    if (!server) {
        state.SkipWithError("simulator");
        return;
    }
    std::vector<sim::SimModule> modules;
    server->WithSimulator([&](sim::Simulator& s) { modules = s.modules(); });
    client::Session session(bench::Loopback(), Loopback(server->Port()));
    const auto inFlight = static_cast<std::size_t>(state.range(0));
    std::size_t failed = 0;
    for (auto _ : state) {
        if (inFlight == 1) {
            for (const auto& m : modules)
                if (!session.Read(proto::Generation::Current, m.mac)) ++failed;
        } else {
            std::vector<client::BatchItem> items(modules.size());
            for (std::size_t i = 0; i < items.size(); ++i) items[i].target = modules[i].mac;
            client::BatchOptions options;
            options.maxInFlight = inFlight;
            session.RunBatch(items, options);
            for (const auto& item : items)
                if (!item.config) ++failed;
        }
    }
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["modules/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadThousand)
    ->ArgName("in_flight")
    ->Arg(1)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A peer that sends junk to a port as fast as it can until stopped (10 s at most).
class JunkFlood {
public:
    explicit JunkFlood(std::uint16_t port) {
        thread_ = std::thread([this, port] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::uint8_t junk[64] = {};
            const auto end = Clock::now() + std::chrono::seconds(10);
            while (!stop_ && Clock::now() < end) {
                for (int i = 0; i < 64; ++i) {
                    ::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                    ++sent_;
                }
                std::this_thread::yield();
            }
            ::close(fd);
        });
    }
    ~JunkFlood() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

void BM_SearchUnderJunkFlood(benchmark::State& state) {
    auto server = StartSim(100, {});
    if (!server) {
        state.SkipWithError("simulator");
        return;
    }
    net::LinkOptions o = Loopback(server->Port(), 100);
    o.localPort = 47999;  // the flood aims here
    client::Session session(bench::Loopback(), o);
    double rows = 0, junk = 0;
    for (auto _ : state) {
        JunkFlood flood(o.localPort);
        rows += static_cast<double>(session.Search().rows.size());
        junk += static_cast<double>(flood.sent());
    }
    state.counters["rows"] = rows / static_cast<double>(state.iterations());
    state.counters["junk_sent"] = junk / static_cast<double>(state.iterations());
    state.counters["quiet_ms"] = 400;
}
BENCHMARK(BM_SearchUnderJunkFlood)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): adapters searched at once.
void BM_SearchAdapters(benchmark::State& state) {
    auto server = StartSim(200, {});
    if (!server) {
        state.SkipWithError("simulator");
        return;
    }
    const std::vector<net::Adapter> adapters(static_cast<std::size_t>(state.range(0)), bench::Loopback());
    client::Session session(adapters, Loopback(server->Port(), 50));
    std::size_t rows = 0;
    for (auto _ : state) {
        const client::SearchResult r = session.Search();
        if (r.error) state.SkipWithError(r.error->message.c_str());
        rows = r.rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchAdapters)
    ->ArgName("adapters")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter::Times& t) {
        bench::PrintRatio(t, "one transaction on an open socket / bare round trip (goal <= 1.3 x)",
                          "BM_ExchangeOnOpenSocket/real_time", "BM_BareRoundTrip/real_time");
        bench::PrintRatio(t, "1,000 reads one after another / in flight (goal >= 20 x)",
                          "BM_ReadThousand/in_flight:1/iterations:1/real_time",
                          "BM_ReadThousand/in_flight:64/iterations:1/real_time", 1e6, "ms");
        bench::PrintRatio(t, "a search from two adapters at once / from one (goal <= 1.1 x)",
                          "BM_SearchAdapters/adapters:2/iterations:5/real_time",
                          "BM_SearchAdapters/adapters:1/iterations:5/real_time", 1e6, "ms");
    });
}
