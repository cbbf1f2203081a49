// Apply to 100 selected modules through the window (offscreen: the list's
// selection, "Apply to Selected…", the dialog's preview and then its Apply,
// run by its job on a worker) against the command line's way (fleet::Apply
// on one session on the calling thread, as `orbtallix apply` runs it), with
// the same plan on two identical sets of simulated modules on loopback (90
// current, 10 legacy; 3 s of silence after a write) and the same waits (the
// production quiet periods and the 5 s reboot wait). Printed:
//  - both totals (search, read, write, reboot wait, verify) and their ratio
//    (goal <= 1.2 x),
//  - the longest UI-thread stall while the window's run lasts (the worst gap
//    between the ticks of a 1 ms timer on the UI thread; goal < 50 ms).
// Arguments are ignored (scripts/bench.sh passes its own to every program).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "bench_support.h"
#include "client/session.h"
#include "fleet/apply.h"
#include "fleet/copy_plan.h"
#include "gui/apply_job.h"
#include "gui/dialogs/apply_dialog.h"
#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/operation_runner.h"
#include "gui/pages/port_page.h"
#include "gui/widgets/module_list_view.h"
#include "sim/server.h"

using namespace orb;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCurrent = 90;
constexpr int kLegacy = 10;
constexpr std::uint32_t kSeed = 26;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::unique_ptr<sim::SimServer> StartModules() {
    sim::Behaviour behaviour;
    behaviour.rebootMs = 3000;
    behaviour.jitterMs = 5;  // answers spread a little, as on a real segment
    sim::ServerOptions options;
    options.bindIp = "127.0.0.1";
    options.port = 0;
    auto server = std::make_unique<sim::SimServer>(
        sim::Simulator(sim::MakeModules(kSeed, kCurrent, kLegacy), behaviour), options);
    std::string error;
    if (server->Start(error) != 0) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return nullptr;
    }
    return server;
}

net::LinkOptions LinkTo(const sim::SimServer& server) {
    net::LinkOptions options;  // the production quiet period: 4 x 500 ms
    options.destinationIp = "127.0.0.1";
    options.destinationPort = server.Port();
    options.localPort = 0;
    return options;
}

bool WaitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The worst gap between the ticks of a 1 ms timer on the UI thread while on.
class StallMeter {
public:
    StallMeter() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (m_last != Clock::time_point{}) m_worst = std::max(m_worst, Ms(now - m_last));
            m_last = now;
        });
    }
    void start() {
        m_last = {};
        m_worst = 0;
        m_ticker.start();
    }
    double stop() {
        m_ticker.stop();
        return m_worst;
    }

private:
    QTimer m_ticker;
    Clock::time_point m_last{};
    double m_worst = 0;
};

void PrintReport(const char* who, double seconds, const fleet::ApplyReport& r) {
    std::printf("%-34s %6.2f s  changed %zu, unchanged %zu, failed %zu, writes sent %zu\n", who, seconds,
                r.changed + r.ackWrong, r.unchanged, r.failed + r.interrupted, r.writesSent);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto forWindow = StartModules();
    const auto forCommandLine = StartModules();
    if (!forWindow || !forCommandLine) return 1;

    gui::MainWindow window(LinkTo(*forWindow), [] { return std::vector<net::Adapter>{bench::Loopback()}; });
    window.show();
    window.searchButton()->click();
    const QString finished = gui::MainWindow::statusText(QStringLiteral("Searching Finished!"));
    if (!WaitUntil([&] { return window.statusLine()->text() == finished; }, 60000) ||
        window.modules().rowCount() != kCurrent + kLegacy) {
        std::fprintf(stderr, "search: %d of %d modules listed\n", window.modules().rowCount(), kCurrent + kLegacy);
        return 1;
    }
    // The first current module read, its Port 1 destination port changed on
    // screen, every row selected.
    int source = 0;
    while (source < window.modules().rowCount() && gui::isLegacy(window.modules().row(source))) ++source;
    window.onModuleDoubleClicked(source);
    if (!WaitUntil([&] { return !window.runner().running() && window.moduleList()->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "read: no end\n");
        return 1;
    }
    gui::pages::PortPage& port1 = window.port2Switch()->isChecked() ? window.dualPage1() : window.singlePage();
    port1.destPortEdit()->setText(QStringLiteral("4321"));
    window.moduleList()->selectAll();
    window.openApplyDialog();
    auto* dialog = window.findChild<gui::dialogs::ApplyDialog*>();
    if (dialog == nullptr) {
        std::fprintf(stderr, "the apply dialog did not open\n");
        return 1;
    }
    dialog->port1Box()->setChecked(true);

    std::optional<fleet::ApplyReport> windowReport;
    QObject::connect(&dialog->job(), &gui::ApplyJob::finished,
                     [&windowReport](const fleet::ApplyReport& r) { windowReport = r; });
    StallMeter stalls;
    const auto runInWindow = [&](QPushButton* button) {
        windowReport.reset();
        stalls.start();
        const auto start = Clock::now();
        button->click();
        const bool ended = WaitUntil([&] { return windowReport.has_value(); }, 120000);
        const double seconds = Ms(Clock::now() - start) / 1000;
        const double worstStall = stalls.stop();
        return ended ? std::optional<std::pair<double, double>>({seconds, worstStall}) : std::nullopt;
    };
    const auto preview = runInWindow(dialog->previewButton());
    if (!preview || !dialog->applyButton()->isEnabled()) {
        std::fprintf(stderr, "preview: no end, or nothing to apply\n");
        return 1;
    }
    const fleet::ApplyReport previewReport = *windowReport;
    const auto applied = runInWindow(dialog->applyButton());
    if (!applied) {
        std::fprintf(stderr, "apply in the window: no end\n");
        return 1;
    }
    const fleet::ApplyReport appliedReport = *windowReport;

    // The command line's way, the same plan: the configuration the dialog
    // copies from (the window's block, saved from the screen as it opened)
    // and the modules selected.
    std::vector<proto::Mac> macs;
    for (const proto::SearchRow& row : window.modules().rows()) macs.push_back(gui::moduleMac(row));
    const auto plan = fleet::CopyPlan(proto::ModuleConfig(window.block()), fleet::kCopyPort1, macs);
    if (!plan.ok()) return 1;
    client::Session session(bench::Loopback(), LinkTo(*forCommandLine));
    const auto start = Clock::now();
    const auto cli = fleet::Apply(session, *plan, fleet::ApplyOptions{});
    const double cliSeconds = Ms(Clock::now() - start) / 1000;
    if (!cli.ok()) return 1;

    std::printf("Apply to %d selected modules (%d current, %d legacy) on 127.0.0.1, Port 1 copied\n",
                kCurrent + kLegacy, kCurrent, kLegacy);
    PrintReport("window preview (dry run)", preview->first, previewReport);
    PrintReport("window apply (dialog, worker)", applied->first, appliedReport);
    PrintReport("command line's apply", cliSeconds, *cli);
    std::printf("window / command line: %.2f s / %.2f s = %.2f x  (goal <= 1.2 x)\n", applied->first, cliSeconds,
                applied->first / cliSeconds);
    std::printf("longest UI-thread stall: apply %.1f ms, preview %.1f ms  (goal < 50 ms)\n", applied->second,
                preview->second);
    std::fflush(stdout);
    return appliedReport.failed == 0 && cli->failed == 0 ? 0 : 1;
}
