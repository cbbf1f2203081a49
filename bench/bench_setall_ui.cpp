// Set ALL in the window (offscreen), the window's half of the page's Set ALL
// figure: tests/browser/bench.mjs runs it against the simulator it serves the
// page from, with the same module and reboot silence, and prints the ratio.
//   bench_setall_ui PORT MAC RUNS REBOOT_MS
// Searches 127.0.0.1:PORT, reads MAC (double-click), then RUNS times: a new
// name on the Basic page, Set ALL clicked, and the time from the click to
// the paint of the status line showing the success message (the window asks
// nothing before it writes; the page's confirm is its click). Between runs
// the reboot lock is waited out, set to REBOOT_MS (the simulator's silence
// after a write) plus a margin rather than the window's 5 s: a coarse timer
// may end early, and a write into the silence gets no answer. Prints one line:
//   window Set ALL, click to the success status painted (ms): t1 t2 ...

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/pages/basic_settings_page.h"
#include "gui/texts.h"
#include "gui/widgets/module_list_view.h"
#include "protocol/mac.h"
#include "window_loopback.h"

using namespace orb;
using Clock = std::chrono::steady_clock;

namespace {

// Sleeps in the event loop between events (no busy loop taking a core from
// the worker and the simulator); the ticker bounds each sleep.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.start(20);
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The first paint of the label while it shows `text`.
class PaintWatch : public QObject {
public:
    PaintWatch(QLabel* label, QString text) : m_label(label), m_text(std::move(text)) {
        label->installEventFilter(this);
    }
    void arm() { m_painted = Clock::time_point{}; }
    bool painted() const { return m_painted != Clock::time_point{}; }
    Clock::time_point at() const { return m_painted; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_label && e->type() == QEvent::Paint && !painted() && m_label->text() == m_text)
            m_painted = Clock::now();
        return false;
    }

private:
    QLabel* m_label;
    QString m_text;
    Clock::time_point m_painted{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_setall_ui PORT MAC RUNS REBOOT_MS\n");
        return 2;
    }
    const auto mac = proto::ParseMacText(argv[2]);
    const int runs = std::atoi(argv[3]);
    const int rebootMs = std::atoi(argv[4]);
    if (!mac || runs < 1) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    net::LinkOptions link;  // the production time-outs
    link.destinationIp = "127.0.0.1";
    link.destinationPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    link.localPort = 0;
    const net::Adapter lo = bench::WindowLoopback();
    gui::MainWindow window(link, [lo] { return std::vector<net::Adapter>{lo}; });
    window.show();
    window.rebootLockTimer().setInterval(rebootMs + 200);
    const auto status = [&](gui::Text t) { return gui::MainWindow::statusText(gui::text(t)); };

    window.searchButton()->click();
    if (!WaitUntil([&] { return window.statusLine()->text() == status(gui::Text::SearchFinished); }, 60000))
        return std::fprintf(stderr, "search: no end\n"), 1;
    int row = 0;
    while (row < window.modules().rowCount() && gui::moduleMac(window.modules().row(row)) != *mac) ++row;
    if (row == window.modules().rowCount()) return std::fprintf(stderr, "%s not found\n", argv[2]), 1;
    window.onModuleDoubleClicked(row);
    if (!WaitUntil([&] { return window.statusLine()->text() == status(gui::Text::ReadOk); }, 20000))
        return std::fprintf(stderr, "read: no end\n"), 1;
    window.moduleList()->selectRowAt(row);

    PaintWatch watch(window.statusLine(), status(gui::Text::WriteAllOk));
    std::printf("window Set ALL, click to the success status painted (ms):");
    for (int i = 0; i < runs; ++i) {
        window.basicPage().nameEdit()->setText(QStringLiteral("Bench-%1").arg(i));
        watch.arm();
        const auto start = Clock::now();
        window.setAllButton()->click();
        if (!WaitUntil([&] { return watch.painted(); }, 20000))
            return std::fprintf(stderr, "\nSet ALL %d: status now %s\n", i, qPrintable(window.statusLine()->text())), 1;
        std::printf(" %.2f", std::chrono::duration<double, std::milli>(watch.at() - start).count());
        if (!WaitUntil([&] { return window.setAllButton()->isEnabled(); }, rebootMs + 20000))
            return std::fprintf(stderr, "\nthe reboot lock did not end\n"), 1;
    }
    std::printf("\n");
    return 0;
}
