// The empty-search diagnosis end to end in the private test bed: the real
// window (offscreen) with its production settings and the doctor's real
// system probes, the simulator as its own process in the other namespace.
//  1. Modules answer and nothing is wrong: the search lists them and no
//     diagnosis runs or shows.
//  2. A firewall rule planted in this namespace drops UDP 60000: the search
//     lists nothing, and the "Search Diagnosis" line shows the rule and the
//     command that deletes it, by its handle.
// The rule lives in a table of its own and dies with the namespace. Run
// through scripts/testbed.sh (see tests/system/CMakeLists.txt).
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/operation_runner.h"
#include "gui/search_diagnosis.h"
#include "gui/texts.h"
#include "gui/widgets/diagnosis_line.h"

namespace {

using namespace orb;

int g_failures = 0;

bool Check(bool ok, const std::string& what, const QString& detail = {}) {
    std::printf("%s: %s%s\n", ok ? "ok" : "FAIL", what.c_str(),
                ok || detail.isEmpty() ? "" : (": " + detail.toStdString()).c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
    return ok;
}

bool WaitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// stdout of a program, or nothing when it failed.
std::optional<QString> Run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) return std::nullopt;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

constexpr char kRules[] =
    "table inet orbtest {\n"
    "  chain input {\n"
    "    type filter hook input priority 0; policy accept;\n"
    "    udp dport 60000 drop\n"
    "  }\n"
    "}\n";

bool Search(gui::MainWindow& window) {
    window.searchButton()->click();
    const QString finished = gui::MainWindow::statusText(gui::text(gui::Text::SearchFinished));
    // Both passes with the production quiet periods: about 4 s.
    return WaitUntil([&] { return !window.runner().running() && window.statusLine()->text() == finished; }, 30000);
}

}  // namespace

int main(int argc, char** argv) {
    const char* ifname = std::getenv("ORB_TESTBED_IFNAME");
    const int modules = argc > 1 ? std::atoi(argv[1]) : 0;
    if (ifname == nullptr || modules <= 0) {
        std::fprintf(stderr, "usage: testbed_diagnosis_e2e MODULES (through scripts/testbed.sh)\n");
        return 2;
    }
    // Only ever inside the test bed's own namespace.
    const QString ns =
        Run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("identify")}).value_or(QString()).trimmed();
    if (!ns.startsWith(QStringLiteral("orbtb-"))) {
        std::fprintf(stderr, "testbed_diagnosis_e2e: not in a test-bed namespace (\"%s\")\n", qPrintable(ns));
        return 2;
    }
    if (QProcess::execute(QStringLiteral("nft"), {QStringLiteral("--version")}) != 0) {
        std::printf("skipped: nft missing\n");
        return 77;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::MainWindow window;  // production settings, this namespace's adapters
    window.show();
    gui::widgets::DiagnosisLine& line = *window.diagnosisLine();
    Check(line.accessibleName() == QStringLiteral("Search Diagnosis"), "the line's accessible name");

    // 1. Modules present, nothing wrong.
    if (!Check(Search(window), "the first search ends")) return 1;
    Check(
        window.modules().rowCount() == modules,
        "every module listed (" + std::to_string(window.modules().rowCount()) + " of " + std::to_string(modules) + ")");
    Check(!window.diagnosis().running() && line.isHidden() && line.text().isEmpty(),
          "no diagnosis after a search that found the modules", line.text());

    // 2. The rule, then a search that hears nothing.
    if (!Run(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, kRules)) {
        Check(false, "the firewall rule planted");
        return 1;
    }
    const QString listed =
        Run(QStringLiteral("nft"), {QStringLiteral("-a"), QStringLiteral("list"), QStringLiteral("chain"),
                                    QStringLiteral("inet"), QStringLiteral("orbtest"), QStringLiteral("input")})
            .value_or(QString());
    const QRegularExpressionMatch handle =
        QRegularExpression(QStringLiteral("udp dport 60000 drop # handle (\\d+)")).match(listed);
    if (!Check(handle.hasMatch(), "the planted rule has a handle", listed)) return 1;

    if (!Check(Search(window), "the search behind the rule ends")) return 1;
    Check(window.modules().rowCount() == 0, "nothing listed behind the rule");
    // The doctor's checks run off the UI thread, with two searches of their own.
    const bool said = WaitUntil([&] { return !window.diagnosis().running() && !line.text().isEmpty(); }, 60000);
    Check(said && line.isVisible(), "the diagnosis shows without a click", line.text());
    Check(line.text().contains(QStringLiteral("udp dport 60000 drop")), "it names the rule", line.text());
    const QString fix = QStringLiteral("nft delete rule inet orbtest input handle ") + handle.captured(1);
    Check(line.text().contains(fix), "its fix deletes that rule: " + fix.toStdString(), line.text());
    Check(window.searchButton()->isEnabled(), "the window stays usable");

    std::printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks FAILED");
    return g_failures == 0 ? 0 : 1;
}
