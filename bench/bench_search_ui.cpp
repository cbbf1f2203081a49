// A search as the operator sees it, with 1,000 and 5,000 simulated modules
// answering within 200 ms on loopback: the real window (offscreen), its
// engine, reply handlers and row batches. Printed per run:
//  - rows listed / modules (the goal is all of them),
//  - time from the simulator's last answer to the last row in the list,
//  - the longest stall of the UI thread while rows arrive (gaps between the
//    ticks of a 1 ms timer on the UI thread),
//  - peak memory of the process so far (getrusage ru_maxrss).
// Arguments are ignored (scripts/bench.sh passes its own to every program).
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QLabel>
#include <QPushButton>

#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "net/link.h"
#include "sim/server.h"
#include "window_loopback.h"

using namespace orb;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void RunOnce(int modules) {
    sim::ServerOptions so;
    so.bindIp = "127.0.0.1";
    so.port = 0;
    sim::Behaviour b;
    b.jitterMs = 200;  // every module answers within 200 ms
    sim::SimServer server(sim::Simulator(sim::MakeModules(1, modules, 0), b), so);
    std::string error;
    if (server.Start(error) != 0) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return;
    }

    net::LinkOptions cfg;  // production time-outs, loopback destination
    cfg.destinationIp = "127.0.0.1";
    cfg.destinationPort = server.Port();
    cfg.localPort = 0;
    gui::MainWindow dlg(cfg, [] { return std::vector<net::Adapter>{bench::WindowLoopback()}; });
    dlg.show();

    // The simulator's last answer, seen from a thread of its own.
    std::atomic<bool> watching{true};
    std::atomic<Clock::rep> lastAnswer{0};
    std::thread watcher([&] {
        while (watching.load()) {
            if (server.RepliesSent() >= static_cast<std::uint64_t>(modules) && lastAnswer.load() == 0)
                lastAnswer.store(Clock::now().time_since_epoch().count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // a sampling period, not a wait
        }
    });

    // Rows as they reach the list, and the UI thread's ticks.
    Clock::time_point firstRow{}, lastRow{}, lastTick{};
    double longestStallMs = 0;
    QObject::connect(&dlg.modules(), &QAbstractItemModel::rowsInserted, &dlg, [&] {
        const auto now = Clock::now();
        if (firstRow == Clock::time_point{}) firstRow = now;
        lastRow = now;
    });
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const bool rowsArriving = firstRow != Clock::time_point{} && dlg.modules().rowCount() < modules;
        if (rowsArriving && lastTick != Clock::time_point{})
            longestStallMs = std::max(longestStallMs, Ms(now - lastTick));
        lastTick = now;
    });
    ticker.start();

    const auto start = Clock::now();
    dlg.searchButton()->click();
    // Both passes, each ending after its four time-outs of 500 ms.
    const QString finished = gui::MainWindow::statusText(QStringLiteral("Searching Finished!"));
    QElapsedTimer deadline;
    deadline.start();
    while (dlg.statusLine()->text() != finished && deadline.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    watching.store(false);
    watcher.join();

    const int listed = dlg.modules().rowCount();
    const Clock::time_point answered{Clock::duration(lastAnswer.load())};
    // The last answer is sampled every 0.2 ms: a latency below that reads as about 0.
    std::printf(
        "%5d modules: rows listed %5d / %d (%.1f %%), last answer -> last row %5.1f ms, "
        "longest UI stall while rows arrive %5.1f ms, search (both passes) %5.0f ms, peak RSS %ld KiB\n",
        modules, listed, modules, 100.0 * listed / modules, lastAnswer.load() ? Ms(lastRow - answered) : -1.0,
        longestStallMs, Ms(Clock::now() - start), PeakRssKb());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("Search with the window offscreen, modules on 127.0.0.1 answering within 200 ms\n");
    for (int n : {1000, 5000}) RunOnce(n);
    return 0;
}
