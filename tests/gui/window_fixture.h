// Main windows for the tests: made in the language chosen through the
// locale, with loopback as the only adapter, message boxes and file dialogs
// answered by FakeUiServices, and (for the operations) the simulator on
// 127.0.0.1 in this process logging every request it receives.
#pragma once

#include <gtest/gtest.h>
#include <net/if.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fake_ui_services.h"
#include "gui/language.h"
#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/operation_runner.h"
#include "gui/search_diagnosis.h"
#include "gui/texts.h"
#include "gui/widgets/module_list_view.h"
#include "net/link.h"
#include "protocol/mac.h"
#include "sim/module.h"
#include "sim/server.h"
#include "support/fake_probe.h"

namespace orb::test {

// Sets LC_ALL for the lifetime of the object and restores it afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) {
        if (qEnvironmentVariableIsSet("LC_ALL")) m_old = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale);
    }
    ~ScopedLocale() {
        if (m_old)
            qputenv("LC_ALL", *m_old);
        else
            qunsetenv("LC_ALL");
    }

private:
    std::optional<QByteArray> m_old;
};

inline const proto::Mac kHostMac{0x02, 0x48, 0x4F, 0x53, 0x54, 0x01};

inline net::Adapter loopbackAdapter() {
    net::Adapter a;
    a.number = 1;
    a.description = "Loopback";
    a.name = "lo";
    a.ifindex = static_cast<int>(::if_nametoindex("lo"));
    a.hardwareAddress.assign(kHostMac.begin(), kHostMac.end());
    a.ipv4 = "127.0.0.1";
    return a;
}

inline net::LinkOptions loopbackEngine(std::uint16_t port = 0) {
    net::LinkOptions cfg;
    cfg.destinationIp = "127.0.0.1";
    cfg.destinationPort = port ? port : net::kModulePort;
    cfg.localPort = 0;
    cfg.receiveTimeoutMs = 40;
    return cfg;
}

inline std::unique_ptr<gui::MainWindow> makeWindow(bool chinese, const net::LinkOptions& cfg = loopbackEngine(),
                                                   std::vector<net::Adapter> adapters = {loopbackAdapter()}) {
    ScopedLocale locale(chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
    return std::make_unique<gui::MainWindow>(cfg, [adapters] { return adapters; });
}

// Runs the event loop until done() holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QString statusOf(gui::Text id) { return gui::MainWindow::statusText(gui::text(id)); }

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        m_window.reset();  // before the simulator: the worker may still listen
        m_sim.reset();
        gui::setChinese(false);
    }

    struct Options {
        sim::Behaviour behaviour{};
        sim::ReplyMode mode = sim::ReplyMode::Unicast;
        bool chinese = false;
        std::vector<net::Adapter> adapters{loopbackAdapter()};
    };

    gui::MainWindow& open(std::vector<sim::SimModule> modules, const Options& o) {
        sim::ServerOptions so;
        so.bindIp = "127.0.0.1";
        so.port = 0;
        so.mode = o.mode;
        // Broadcast replies on loopback: the loopback broadcast address, the
        // requesting socket's port.
        so.broadcastIp = "127.255.255.255";
        so.broadcastPort = -1;
        so.logPath = (m_dir.path() + QStringLiteral("/requests.log")).toStdString();
        m_sim = std::make_unique<sim::SimServer>(sim::Simulator(std::move(modules), o.behaviour), so);
        std::string error;
        EXPECT_EQ(m_sim->Start(error), 0) << error;
        m_window = makeWindow(o.chinese, loopbackEngine(m_sim->Port()), o.adapters);
        // An empty search's checks see a system whose port is taken: they
        // stop there, sending nothing the simulator would log.
        m_window->diagnosis().setProbeFactory([] {
            auto probe = std::make_unique<test_support::FakeProbe>();
            probe->bind = {true, EADDRINUSE, 0};
            return probe;
        });
        return *m_window;
    }
    gui::MainWindow& open(std::vector<sim::SimModule> modules) { return open(std::move(modules), Options{}); }

    gui::MainWindow& window() { return *m_window; }
    QString status() const { return m_window->statusLine()->text(); }

    // Every request the simulator received, in order.
    std::vector<proto::ConfigFrame> requests() const {
        std::vector<proto::ConfigFrame> frames;
        QFile log(m_dir.path() + QStringLiteral("/requests.log"));
        if (!log.open(QIODevice::ReadOnly)) return frames;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QByteArray raw = QByteArray::fromHex(line);
            frames.push_back(proto::ConfigFrame::FromDatagram(std::span(
                reinterpret_cast<const std::uint8_t*>(raw.constData()), static_cast<std::size_t>(raw.size()))));
        }
        return frames;
    }

    // The end of an operation as the window sees it: delivered, and `control`
    // enabled again.
    bool waitEnded(QWidget* control) {
        return waitUntil([&] { return !m_window->runner().running() && control->isEnabled(); });
    }
    bool search() {
        m_window->searchButton()->click();
        return waitUntil([&] { return status() == statusOf(gui::Text::SearchFinished); });
    }
    int rowOf(const proto::Mac& mac) const {
        for (int r = 0; r < m_window->modules().rowCount(); ++r)
            if (gui::moduleMac(m_window->modules().row(r)) == mac) return r;
        return -1;
    }
    bool read(const proto::Mac& mac) {
        const int row = rowOf(mac);
        if (row < 0) return false;
        emit m_window->moduleList()->rowDoubleClicked(row);
        return waitEnded(m_window->moduleList());
    }
    void select(const proto::Mac& mac) { m_window->moduleList()->selectRowAt(rowOf(mac)); }

    FakeUiServices m_services;
    QTemporaryDir m_dir;
    std::unique_ptr<sim::SimServer> m_sim;
    std::unique_ptr<gui::MainWindow> m_window;
};

}  // namespace orb::test
