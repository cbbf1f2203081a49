// Transport figures on loopback:
//  (1) one read and its reply through the window's asynchronous session, beside a bare
//      sendto/recvfrom round trip to the same peer, printed as a ratio;
//  (2) a search pass with 1,000 and 5,000 simulated modules answering within
//      200 ms: the share of answers that reach the handler, and how many
//      frames per second the handler judges (decode + duplicate test against
//      the rows so far, as the device list does); once with the link's
//      receive buffer and once with the system's default (second argument 0).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <net/if.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "client/async_session.h"
#include "net/exchange.h"
#include "net/link.h"
#include "protocol/frame.h"
#include "protocol/search_answer.h"
#include "ratio_reporter.h"
#include "sim/server.h"

using namespace orb;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the ends of the operations an asynchronous session ran.
class Ends {
public:
    void Note() {
        std::lock_guard lock(mutex_);
        ++ends_;
        cv_.notify_all();
    }
    void Wait(std::uint64_t n) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return ends_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t ends_ = 0;
};

BENCHMARK(bench::BareRoundTrip)->Name("BM_BareRoundTrip")->UseRealTime();

// A whole transaction as the window runs it: open and bind, start the
// worker, send, judge the reply, close, report the end.
void BM_EngineRoundTrip(benchmark::State& state) {
    Ends ends;
    client::AsyncEvents events;
    events.failed = [](const orb::Error& e) { std::fprintf(stderr, "failed: %s\n", e.message.c_str()); };
    events.ended = [&](const client::OperationEnd&) { ends.Note(); };
    net::LinkOptions cfg;
    cfg.destinationIp = "127.0.0.1";
    cfg.destinationPort = bench::Peer().Port();
    cfg.localPort = 0;
    client::AsyncSession session(cfg, events);
    session.SetAdapter(bench::Loopback());
    std::uint64_t ended = 0;
    for (auto _ : state) {
        if (session.Open()) {
            state.SkipWithError("Open failed");
            break;
        }
        session.StartRead(proto::Generation::Current, {});
        ends.Wait(++ended);
    }
}
BENCHMARK(BM_EngineRoundTrip)->UseRealTime();

void BM_SearchPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sim::Behaviour behaviour;
    behaviour.jitterMs = 200;
    sim::ServerOptions options;
    options.bindIp = "127.0.0.1";
    options.port = 0;
    sim::SimServer server(sim::Simulator(sim::MakeModules(5, n, 0), behaviour), options);
    std::string error;
    if (server.Start(error) != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    net::LinkOptions cfg;  // production time-outs: 500 ms, four in a row
    cfg.destinationIp = "127.0.0.1";
    cfg.destinationPort = server.Port();
    cfg.localPort = 0;
    if (state.range(1) == 0) cfg.receiveBufferBytes = 0;

    double handed = 0, listed = 0, judgeSeconds = 0, passSeconds = 0;
    for (auto _ : state) {
        std::vector<proto::SearchRow> rows;
        std::uint64_t calls = 0;
        Clock::duration inHandler{};
        net::OpenedLink opened = net::OpenLink(bench::Loopback(), cfg);
        if (!opened.ok()) {
            state.SkipWithError("OpenLink failed");
            break;
        }
        const auto start = Clock::now();
        net::Exchange exchange(opened.link, 1);
        net::Transaction t;
        t.request = proto::BuildSearchRequest(proto::Generation::Current);
        t.quiet = cfg.Quiet();
        t.hearsAll = true;
        t.handler = [&](const proto::ConfigFrame& reply) {
            const auto t0 = Clock::now();
            ++calls;
            int result = net::kKeepListening;
            if (auto row = proto::DecodeCurrentSearchAnswer(reply)) {
                result = net::kHandled;
                bool seen = false;
                for (const auto& r : rows) seen = seen || r.mac == row->mac;
                if (!seen) rows.push_back(std::move(*row));
            }
            inHandler += Clock::now() - t0;
            return result;
        };
        exchange.Add(std::move(t));
        exchange.Run();
        opened.link = {};  // closed here, inside the timed pass as before
        passSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        handed += static_cast<double>(calls);
        listed += static_cast<double>(rows.size());
        judgeSeconds += std::chrono::duration<double>(inHandler).count();
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["handed/N"] = handed / passes / n;
    state.counters["listed/N"] = listed / passes / n;
    state.counters["judged/s"] = judgeSeconds > 0 ? handed / judgeSeconds : 0;
    state.counters["pass_s"] = passSeconds / passes;
}
BENCHMARK(BM_SearchPass)
    ->ArgNames({"modules", "bigbuf"})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter::Times& t) {
        bench::PrintRatio(t, "\nengine transaction / bare round trip", "BM_EngineRoundTrip/real_time",
                          "BM_BareRoundTrip/real_time");
    });
}
