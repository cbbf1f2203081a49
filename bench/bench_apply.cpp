// A plan that changes one field, applied to 1,000 simulated modules on
// loopback (search, read, write, reboot wait and verify included), beside
// the same work done one module after another as the window does it: read,
// write, the window's 5-second reboot lock, read again. The one-by-one figure
// is computed from one module's measured time, since 1,000 of them would take
// well over an hour. The simulated modules stay silent for 3 s after a write.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "client/session.h"
#include "config/fields.h"
#include "fleet/apply.h"
#include "sim/server.h"

using namespace orb;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    sim::Behaviour behaviour;
    behaviour.rebootMs = 3000;
    behaviour.jitterMs = 5;  // answers spread a little, as on a real segment
    sim::ServerOptions serverOptions;
    serverOptions.bindIp = "127.0.0.1";
    serverOptions.port = 0;
    sim::SimServer server(sim::Simulator(sim::MakeModules(9, n, 0), behaviour), serverOptions);
    std::string error;
    if (server.Start(error) != 0) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    net::LinkOptions options;  // the production quiet period: 4 x 500 ms
    options.destinationIp = "127.0.0.1";
    options.destinationPort = server.Port();
    options.localPort = 0;
    client::Session session(bench::Loopback(), options);

    auto plan = fleet::ParsePlan(config::Json::parse(R"({"select":"all","defaults":{"port1.destPort":9100}})"));
    if (!plan) return 1;
    fleet::ApplyOptions applyOptions;  // defaults: 64 in flight, 5 s reboot wait
    const auto start = Clock::now();
    auto report = fleet::Apply(session, *plan, applyOptions);
    const double seconds = Since(start);
    if (!report) {
        std::fprintf(stderr, "apply: %s\n", report.error().message.c_str());
        return 1;
    }

    const auto again = Clock::now();
    auto second = fleet::Apply(session, *plan, applyOptions);
    const double secondSeconds = Since(again);

    // One module the window's way: read, write all, the 5 s lock, read again.
    std::vector<sim::SimModule> modules;
    server.WithSimulator([&](sim::Simulator& s) { modules = s.modules(); });
    const auto one = Clock::now();
    const auto read = session.Read(proto::Generation::Current, modules[0].mac);
    if (read) {
        proto::DeviceConfig block = std::get<proto::DeviceConfig>(*read);
        block.port(1).setDestPort(9200);
        (void)session.Write(block, 1, modules[0].mac);
    }
    const double onTheWire = Since(one);
    const double perModule = onTheWire + 5.0 + onTheWire / 2;  // + the lock + the read after it

    std::printf("modules                          %d\n", n);
    std::printf("apply (search, read, write, wait, verify)  %.2f s  (goal <= 7.5 s)\n", seconds);
    std::printf("  changed %zu, unchanged %zu, failed %zu\n", report->changed, report->unchanged, report->failed);
    std::printf("  modules per second             %.1f\n", n / seconds);
    std::printf("  waiting for reboots            %.2f s = %.0f %% of the run\n", report->rebootWaitSeconds,
                100.0 * report->rebootWaitSeconds / seconds);
    std::printf("second apply (no write)          %.2f s, writes sent %zu\n", secondSeconds,
                second ? second->writesSent : 0);
    std::printf("one after another (computed)     %.0f s = %.2f s per module x %d  -> %.0f x slower\n", perModule * n,
                perModule, n, perModule * n / seconds);
    return report->failed == 0 ? 0 : 1;
}
