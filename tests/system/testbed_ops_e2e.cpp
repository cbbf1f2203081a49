// The operations end to end in the private test bed: the real window
// (offscreen), the production engine settings (broadcast to
// 255.255.255.255:50000 from port 60000) and the adapters this namespace
// really has, against the simulator running as its own process in the other
// namespace. Search, read, write and reset go through the real broadcast
// path; every request is checked byte for byte in the simulator's log.
//
//   testbed_ops_e2e --sim-log FILE --seed S --current N --legacy M [--screenshot PNG]
//
// The simulator must run with the same --seed/--current/--legacy and
// --log FILE. Run it through scripts/testbed.sh (see tests/system/CMakeLists.txt).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/language.h"
#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/operation_runner.h"
#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/texts.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/ip_field.h"
#include "gui/widgets/module_list_view.h"
#include "net/link.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"
#include "sim/module.h"

namespace {

using namespace orb;
using gui::Text;
using proto::ConfigFrame;
using proto::Generation;

// Drives the window by clicks and edits, pumps the event loop until the status line reports the
// outcome, and then compares the newly logged datagrams with frames built here. The expected
// modules are generated from the same seed and counts as the simulator's, so names, addresses and
// blocks are known without asking it. The steps form one sequence on shared state: the log
// position moves forward after each comparison, and the last read depends on the earlier port
// write. A failed check is counted and the run goes on; the count decides the exit code.
int g_failures = 0;

// Flushes after each line so that the results so far are visible even if a later step hangs or
// crashes.
bool Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
    return ok;
}

// An unset variable and an empty one both give "", so callers need a single empty() test.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Operations report back through Qt events, so a blocking sleep would stall them; this processes
// events for up to 20 ms between tests of done. The condition is tested before the clock: if it
// already holds, the function returns true without processing an event.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The simulator's log: one hex line per received datagram. Only what was
// appended after this program started counts.
class SimLog {
public:
    // Remembers the log's size now, so the object must be made before the first request goes out.
    // A file that does not exist yet has size 0 and is later read from its beginning.
    explicit SimLog(QString path) : path_(std::move(path)) { start_ = QFile(path_).size(); }
    // Rereads the log from start_ on every call and returns all frames since then in order, not
    // just the new ones; Session keeps track of what it has checked. If the file cannot be opened
    // or positioned, the list is empty.
    std::vector<ConfigFrame> Requests() const {
        std::vector<ConfigFrame> frames;
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(start_)) return frames;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // Splitting at '\n' leaves an empty piece after the final newline, which is no
            // datagram.
            if (line.isEmpty()) continue;
            const QByteArray raw = QByteArray::fromHex(line);
            frames.push_back(ConfigFrame::FromDatagram(std::span(reinterpret_cast<const std::uint8_t*>(raw.constData()),
                                                                 static_cast<std::size_t>(raw.size()))));
        }
        return frames;
    }

private:
    QString path_;
    qint64 start_ = 0;
};

// Holds references to the window and the log, so both must outlive it.
class Session {
public:
    Session(gui::MainWindow& dlg, const SimLog& log) : dlg_(dlg), log_(log) {}

    QString Status() const { return dlg_.statusLine()->text(); }
    // The text of the language the window chose from the locale.
    bool StatusIs(Text text) const { return Status() == gui::MainWindow::statusText(gui::text(text)); }

    // The requests this step sent, which must be exactly `expected`.
    void ExpectSent(const std::vector<ConfigFrame>& expected, const std::string& what) {
        // Compares just the tail after seen_. After the search seen_ is 2, so a read that expects
        // one frame needs a total of 3 and compares index 2. An extra, missing or reordered frame
        // fails the check.
        const auto requests = log_.Requests();
        bool same = requests.size() == seen_ + expected.size();
        // Starting from the size comparison, same stops the loop at once when the count is wrong,
        // which keeps the index within requests.
        for (std::size_t i = 0; same && i < expected.size(); ++i) same = requests[seen_ + i] == expected[i];
        Check(same, what + ": the modules received exactly the expected frames");
        // Moves on even after a mismatch, so that one wrong step does not fail the following ones
        // as well.
        seen_ = requests.size();
    }
    // Needs both an idle runner and an enabled control, so the next step does not act on a control
    // that is still locked. The caller names the control that its step should unlock.
    bool WaitEnded(QWidget* control, int deadlineMs = 10000) {
        return WaitUntil([&] { return !dlg_.runner().running() && control->isEnabled(); }, deadlineMs);
    }
    // Finds the row by the MAC text the list shows, or returns -1. Callers look the row up again
    // for each step and so do not depend on the list's order.
    int RowOf(const proto::Mac& mac) const {
        const QString text = QString::fromStdString(proto::FormatMac(mac));
        for (int r = 0; r < dlg_.modules().rowCount(); ++r)
            if (Cell(r, gui::ModuleListModel::Mac) == text) return r;
        return -1;
    }
    QString Cell(int row, int column) const { return gui::ModuleListModel::cellText(dlg_.modules().row(row), column); }

private:
    gui::MainWindow& dlg_;
    const SimLog& log_;
    // Number of frames already compared, as an index into Requests(), thus counted from the start
    // of this run and not of the file.
    std::size_t seen_ = 0;
};

struct Args {
    QString simLog, screenshot;
    std::uint32_t seed = 1;
    int current = 3, legacy = 2;
};

// Reads options in pairs of name and value, and an unknown name fails. A last name without a value
// is not looked at: "--sim-log F --legacy" leaves legacy at 2.
bool Parse(int argc, char** argv, Args& a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const char* v = argv[i + 1];
        if (opt == "--sim-log")
            a.simLog = QString::fromLocal8Bit(v);
        else if (opt == "--screenshot")
            a.screenshot = QString::fromLocal8Bit(v);
        else if (opt == "--seed")
            a.seed = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
        else if (opt == "--current")
            a.current = std::atoi(v);
        else if (opt == "--legacy")
            a.legacy = std::atoi(v);
        else
            return false;
    }
    // The steps use two current modules and one legacy module by index, hence these minimums. A
    // count that is not a number becomes 0 through atoi and is refused here too.
    return !a.simLog.isEmpty() && a.current >= 2 && a.legacy >= 1;
}

// Returns 2 when the test bed's environment is missing, 1 when a check failed and 0 otherwise.
int Run(const Args& args) {
    const std::string ifname = Env("ORB_TESTBED_IFNAME");
    const std::string hostIp = Env("ORB_TESTBED_HOST_IP");
    const proto::Mac hostMac = proto::MacFromRowText(Env("ORB_TESTBED_HOST_MAC"));
    if (ifname.empty() || hostIp.empty()) {
        std::fprintf(stderr, "testbed_ops_e2e: run me through scripts/testbed.sh\n");
        return 2;
    }
    // Must get the same values the simulator was started with, or every comparison of names,
    // addresses and blocks below loses its basis.
    const std::vector<sim::SimModule> modules = sim::MakeModules(args.seed, args.current, args.legacy);
    const sim::SimModule& c0 = modules[0];
    const sim::SimModule& c1 = modules[1];
    // Legacy modules follow the current ones: with 3 current and 2 legacy, the first legacy module
    // is modules[3].
    const sim::SimModule& l0 = modules[static_cast<std::size_t>(args.current)];

    // Made before the window, so no request of this run can fall before the remembered position.
    SimLog log(args.simLog);
    gui::MainWindow dlg;  // production engine settings
    dlg.show();
    // A prefix test, so "zh_CN.UTF-8" counts as Chinese. main has already given LC_ALL a value if
    // it was empty.
    const bool chineseLocale = Env("LC_ALL").rfind("zh_CN", 0) == 0;
    Check(gui::isChinese() == chineseLocale, chineseLocale ? "the window speaks Chinese" : "the window speaks English");
    Session s(dlg, log);
    QWidget* list = dlg.moduleList();

    // ---- the adapter: this namespace's veth, as the platform lists it ----------
    gui::widgets::ChoiceBox* selector = dlg.adapterSelector();
    Check(selector->count() >= 1 && selector->itemText(0).contains(QString::fromStdString(ifname)),
          "the selector lists " + ifname + " first: " + selector->itemText(0).toStdString());
    // The write checks below build their expected frames with hostMac, so a wrong adapter here
    // would make those fail too.
    Check(dlg.runner().engine().HostIp() == hostIp && dlg.runner().engine().HostMac() == hostMac,
          "adapter 1 is stored");

    // ---- search: both passes through the broadcast path ------------------------
    dlg.searchButton()->click();
    Check(WaitUntil([&] { return s.StatusIs(Text::SearchFinished); }, 20000), "search finished");
    s.ExpectSent({proto::BuildSearchRequest(Generation::Current), proto::BuildSearchRequest(Generation::Legacy)},
                 "search, two passes");
    Check(dlg.modules().rowCount() == static_cast<int>(modules.size()), "every module listed once");
    for (const sim::SimModule& m : modules) {
        const int row = s.RowOf(m.mac);
        // The list shows "1.0" for a legacy module and the plain version number for a current one.
        const std::string version = m.isLegacy() ? "1.0" : std::to_string(m.version);
        // The row test comes first so that Cell is not called with -1 for a module that is not
        // listed.
        Check(row >= 0 && s.Cell(row, 0).toStdString() == m.name() &&
                  s.Cell(row, 1).toStdString() == proto::FormatIpv4(m.ip()) && s.Cell(row, 3).toStdString() == version,
              "row of " + m.name());
    }

    // ---- read a current module --------------------------------------------------
    emit dlg.moduleList()->rowDoubleClicked(s.RowOf(c0.mac));
    Check(s.WaitEnded(list) && s.StatusIs(Text::ReadOk), "read " + c0.name());
    s.ExpectSent({proto::BuildReadRequest(Generation::Current, c0.mac)}, "read request");
    // c0.config is this program's own copy and does not follow writes, so this comparison holds
    // only before port 1 is changed.
    Check(dlg.block() == c0.config, "the block is the module's");
    Check(dlg.basicPage().nameEdit()->text().toStdString() == c0.name(), "its name is shown");
    if (!args.screenshot.isEmpty()) {
        dlg.moduleList()->selectRowAt(s.RowOf(c0.mac));
        // Lets the events caused by the selection run before the window is grabbed.
        QCoreApplication::processEvents();
        Check(dlg.grab().save(args.screenshot), "screenshot " + args.screenshot.toStdString());
    }

    // ---- write with a new port 1 ("Set ALL") ----------------------------------------
    dlg.moduleList()->selectRowAt(s.RowOf(c0.mac));
    // The page that edits port 1 depends on whether port 0 is enabled: the first dual page if it
    // is, the single page if not. Typing into the other page would not test the port the module
    // uses.
    gui::pages::PortPage& port1 = dlg.block().port(0).portEnabled() ? dlg.dualPage1() : dlg.singlePage();
    port1.localPortEdit()->setText(QStringLiteral("4001"));
    dlg.setAllButton()->click();
    // Waits on the adapter selector because the search button stays locked until the reboot wait
    // is over.
    Check(WaitUntil([&] { return s.StatusIs(Text::WriteAllOk); }, 10000) && s.WaitEnded(selector),
          "written with port 1 changed");
    // The expected frame takes its data from the window's own block, so it proves that this block
    // was sent; that 4001 reached the module is shown by the last read.
    s.ExpectSent({proto::BuildWriteRequest(Generation::Current, 1, c0.mac, hostMac, dlg.block().bytes())}, "write all");
    Check(WaitUntil([&] { return s.StatusIs(Text::RebootDone); }, 10000) && dlg.searchButton()->isEnabled(),
          "the reboot wait ends");

    // ---- read and write a legacy module ---------------------------------------------
    emit dlg.moduleList()->rowDoubleClicked(s.RowOf(l0.mac));
    Check(s.WaitEnded(list) && s.StatusIs(Text::ReadOk), "read " + l0.name());
    s.ExpectSent({proto::BuildReadRequest(Generation::Legacy, l0.mac)}, "legacy read request");
    Check(dlg.basicPage().nameEdit()->text().toStdString() == l0.name() &&
              dlg.basicPage().ipField()->address() == l0.legacy.moduleIp(),
          "the legacy record is shown");
    dlg.moduleList()->selectRowAt(s.RowOf(l0.mac));
    dlg.basicPage().nameEdit()->setText(QStringLiteral("LEGACY-RENAMED"));
    dlg.setAllButton()->click();
    Check(WaitUntil([&] { return s.StatusIs(Text::WriteAllOk); }, 10000) && s.WaitEnded(selector),
          "legacy module written");
    // Starts from the generated record and changes the name alone, so any other field altered by
    // the window shows up as a difference in the frame.
    proto::LegacyConfig record = l0.legacy;
    record.setModuleName("LEGACY-RENAMED");
    s.ExpectSent({proto::BuildWriteRequest(Generation::Legacy, 1, l0.mac, hostMac, record.bytes())}, "legacy write");
    // Must come before the next WaitUntil: no events are processed between the end of the write
    // and this line, so the reboot wait cannot finish in between.
    Check(!dlg.searchButton()->isEnabled() && !dlg.resetButton()->isEnabled(), "locked while the module reboots");
    Check(WaitUntil([&] { return s.StatusIs(Text::RebootDone); }, 10000) && dlg.searchButton()->isEnabled(),
          "the reboot wait ends");

    // ---- factory reset of another current module ----------------------------------
    dlg.moduleList()->selectRowAt(s.RowOf(c1.mac));
    // Resets c1 and not c0, because the last step still needs the port setting written to c0.
    dlg.resetButton()->click();
    Check(s.WaitEnded(dlg.resetButton()) && s.StatusIs(Text::ResetOk), "reset " + c1.name());
    s.ExpectSent({proto::BuildResetRequest(c1.mac)}, "reset request");

    // ---- the port write landed -------------------------------------------------------
    emit dlg.moduleList()->rowDoubleClicked(s.RowOf(c0.mac));
    // Reads the block from the module again, so 4001 here comes from what it stored and not from
    // the edit field.
    Check(s.WaitEnded(list) && dlg.block().port(1).localPort() == 4001, "the module kept the port 1 write");
    s.ExpectSent({proto::BuildReadRequest(Generation::Current, c0.mac)}, "read again");

    std::printf("%s: %d failure(s)\n", g_failures ? "FAILED" : "PASSED", g_failures);
    return g_failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!Parse(argc, argv, args)) {
        std::fprintf(stderr,
                     "usage: testbed_ops_e2e --sim-log FILE [--seed S] [--current N>=2] [--legacy M>=1] "
                     "[--screenshot PNG]\n");
        return 2;
    }
    // Qt picks its platform plugin and locale when the application object is made, so both
    // variables are set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("LC_ALL")) qputenv("LC_ALL", "en_US.UTF-8");  // the caller may choose Chinese
    QApplication app(argc, argv);
    return Run(args);
}
