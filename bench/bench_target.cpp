// A --target sweep of a /24 on loopback: 255 addresses, each sent both
// search requests, paced, with simulated modules listening on one address of
// the range (127.0.0.200, late in the sweep). Printed, median of the runs:
//  - how long the sweep took to send (first to last datagram),
//  - time from the last datagram sent to the end of the pass,
//  - time from the last answer to the end of the pass,
// against the quiet period. The goal: the pass ends within one quiet period
// of the later of the last datagram and the last answer (10 % allowed for
// scheduling): it neither cuts the sweep short nor waits a quiet period per
// address.
// Arguments are ignored (scripts/bench.sh passes its own to every program).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "bench_support.h"
#include "client/session.h"
#include "net/targets.h"
#include "sim/module.h"
#include "sim/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using orb::proto::Generation;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Pass {
    double sweepMs = 0, lastSentToEndMs = 0, lastAnswerToEndMs = 0, laterToEndMs = 0;
    std::size_t sent = 0, rows = 0;
};

std::vector<Pass> RunOnce(std::uint16_t simPort, int quietMs) {
    orb::net::LinkOptions options;
    options.destinationPort = simPort;
    options.localPort = 0;
    options.receiveTimeoutMs = quietMs / 4;
    options.timeoutsToEnd = 4;
    orb::client::Session session(orb::bench::Loopback(), options);
    const auto range = *orb::net::ParseTarget("127.0.0.0/24");
    session.SetTargets({{"lo", orb::net::ExpandTarget(range)}});

    struct Event {
        Clock::time_point at;
        bool sent;
    };
    std::vector<Event> events;
    std::vector<std::size_t> passStart;  // index into events
    std::vector<Clock::time_point> passAt;
    session.SetTap([&](orb::net::Direction d, const orb::proto::ConfigFrame&, std::size_t, std::uint32_t) {
        events.push_back({Clock::now(), d == orb::net::Direction::Sent});
    });
    std::vector<std::size_t> rowsPerPass;
    orb::client::SearchHooks hooks;
    hooks.passStarted = [&](Generation g) {
        // Both signatures go out together: one search, one sweep.
        if (g != Generation::Current) return;
        passStart.push_back(events.size());
        passAt.push_back(Clock::now());
        rowsPerPass.push_back(0);
    };
    const auto result = session.Search([&](const orb::proto::SearchRow&) { ++rowsPerPass.back(); }, hooks);
    const Clock::time_point end = Clock::now();
    if (result.error) std::fprintf(stderr, "bench_target: %s\n", result.error->message.c_str());

    std::vector<Pass> out;
    for (std::size_t p = 0; p < passStart.size(); ++p) {
        const std::size_t from = passStart[p], to = p + 1 < passStart.size() ? passStart[p + 1] : events.size();
        const Clock::time_point passEnd = p + 1 < passAt.size() ? passAt[p + 1] : end;
        Clock::time_point firstSent{}, lastSent{}, lastAnswer{};
        Pass pass;
        for (std::size_t i = from; i < to; ++i) {
            if (events[i].sent) {
                if (pass.sent++ == 0) firstSent = events[i].at;
                lastSent = events[i].at;
            } else {
                lastAnswer = events[i].at;
            }
        }
        pass.sweepMs = Ms(lastSent - firstSent);
        pass.lastSentToEndMs = Ms(passEnd - lastSent);
        pass.lastAnswerToEndMs = lastAnswer == Clock::time_point{} ? -1 : Ms(passEnd - lastAnswer);
        pass.laterToEndMs = Ms(passEnd - std::max(lastSent, lastAnswer));
        pass.rows = rowsPerPass[p];
        out.push_back(pass);
    }
    return out;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    const auto modules = orb::sim::MakeModules(31, 20, 5);
    orb::sim::ServerOptions serverOptions;
    serverOptions.bindIp = "127.0.0.200";  // one address of the swept range, late in it
    serverOptions.port = 0;
    orb::sim::SimServer server(orb::sim::Simulator(modules, {}), serverOptions);
    std::string error;
    if (server.Start(error) != 0) {
        std::fprintf(stderr, "bench_target: the simulator did not start: %s\n", error.c_str());
        return 1;
    }
    const int runs = 5;
    std::printf(
        "--target sweep of 127.0.0.0/24 (255 addresses, paced at %d datagrams/s), 20 current and 5 legacy\n"
        "modules answering at 127.0.0.200; median of %d runs per pass\n",
        orb::net::kTargetDatagramsPerSecond, runs);
    for (int quietMs : {500, 2000}) {
        std::map<std::size_t, std::vector<Pass>> byPass;
        for (int r = 0; r < runs; ++r) {
            const auto passes = RunOnce(server.Port(), quietMs);
            for (std::size_t p = 0; p < passes.size(); ++p) byPass[p].push_back(passes[p]);
        }
        for (const auto& [p, list] : byPass) {
            std::vector<double> sweep, sentToEnd, answerToEnd, laterToEnd, rows, sent;
            for (const Pass& x : list) {
                sweep.push_back(x.sweepMs);
                sentToEnd.push_back(x.lastSentToEndMs);
                answerToEnd.push_back(x.lastAnswerToEndMs);
                laterToEnd.push_back(x.laterToEndMs);
                rows.push_back(static_cast<double>(x.rows));
                sent.push_back(static_cast<double>(x.sent));
            }
            const double tail = Median(sentToEnd);
            std::printf(
                "quiet %4d ms, %s search: %3.0f datagrams sent in %6.1f ms, %2.0f modules; last datagram -> end "
                "%7.1f ms (%.2f x quiet), last answer -> end %7.1f ms; goal: end within one quiet of the later "
                "of both: %s\n",
                quietMs, p == 0 ? "one" : "another", Median(sent), Median(sweep), Median(rows), tail, tail / quietMs,
                Median(answerToEnd), Median(laterToEnd) <= quietMs * 1.1 ? "met" : "MISSED");
        }
    }
    return 0;
}
