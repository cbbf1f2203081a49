// The operations against simulated modules: a main window whose transactions
// go to a simulator on 127.0.0.1 in this process, with the loopback adapter
// as its only adapter, short receive time-outs, recorded message boxes, and
// every request the simulator received available byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <net/if.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_dlg.h"
#include "app/status.h"
#include "fake_ui_services.h"
#include "main_window_fixture.h"
#include "net/transaction.h"
#include "protocol/mac.h"
#include "sim/server.h"
#include "ui/list_view.h"

namespace orb::test {

inline const proto::Mac kOpsHostMac{0x02, 0x48, 0x4F, 0x53, 0x54, 0x01};

inline net::Adapter OpsLoopbackAdapter() {
    net::Adapter a;
    a.number = 1;
    a.description = "Loopback";
    a.name = "lo";
    a.ifindex = static_cast<int>(::if_nametoindex("lo"));
    a.hardwareAddress.assign(kOpsHostMac.begin(), kOpsHostMac.end());
    a.ipv4 = "127.0.0.1";
    return a;
}

// Records, for each second search pass, how many rows the list held when the
// pass was asked for: by then every row of the first pass must be shown.
class OpsMainDlg : public app::CMainDlg {
public:
    using CMainDlg::CMainDlg;
    std::vector<int> rowsAtSecondPass;

protected:
    void OnMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override {
        if (message == app::WM_LEGACY_SEARCH) rowsAtSecondPass.push_back(m_deviceList->ItemCount());
        CMainDlg::OnMessage(message, wParam, lParam);
    }
};

// Runs the event loop until done() holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

struct OpsOptions {
    sim::Behaviour behaviour{};
    sim::ReplyMode mode = sim::ReplyMode::Unicast;
    bool chinese = false;
    std::vector<net::Adapter> adapters{OpsLoopbackAdapter()};
};

class OpsFixture : public ::testing::Test {
protected:
    void TearDown() override {
        dlg_.reset();  // before the simulator: the worker may still listen
        sim_.reset();
        app::SetIsChinese(false);
    }

    OpsMainDlg& Open(std::vector<sim::SimModule> modules, const OpsOptions& o = {}) {
        sim::ServerOptions so;
        so.bindIp = "127.0.0.1";
        so.port = 0;
        so.mode = o.mode;
        // Broadcast replies on loopback: to the loopback broadcast address,
        // the requesting socket's port.
        so.broadcastIp = "127.255.255.255";
        so.broadcastPort = -1;
        so.logPath = (dir_.path() + QStringLiteral("/requests.log")).toStdString();
        sim_ = std::make_unique<sim::SimServer>(sim::Simulator(std::move(modules), o.behaviour), so);
        std::string error;
        EXPECT_EQ(sim_->Start(error), 0) << error;

        net::EngineConfig cfg = LoopbackEngineConfig();
        cfg.destinationPort = sim_->Port();
        cfg.receiveTimeoutMs = 40;
        ScopedLocale locale(o.chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
        dlg_ = std::make_unique<OpsMainDlg>(cfg);
        dlg_->SetAdapterSource([adapters = o.adapters] { return adapters; });
        dlg_->OnInitDialog();
        return *dlg_;
    }

    OpsMainDlg& dlg() { return *dlg_; }
    ui::ListReportCtrl& list() { return *dlg_->m_deviceList; }
    QString Status() const { return dlg_->ItemText(app::kStatusLineId); }
    static QString StatusOf(const char* message) { return app::StatusText(message); }

    // Every request the simulator received, in order.
    std::vector<proto::ConfigFrame> Requests() const {
        std::vector<proto::ConfigFrame> frames;
        QFile log(dir_.path() + QStringLiteral("/requests.log"));
        if (!log.open(QIODevice::ReadOnly)) return frames;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QByteArray raw = QByteArray::fromHex(line);
            frames.push_back(proto::ConfigFrame::FromDatagram(
                std::span(reinterpret_cast<const std::uint8_t*>(raw.constData()), static_cast<std::size_t>(raw.size()))));
        }
        return frames;
    }
    std::size_t RequestCount() const { return Requests().size(); }

    // The end of a transaction as the window sees it: the worker is done and
    // its hand-over has enabled `control` again.
    bool WaitEnded(int control) {
        return WaitUntil([&] { return !dlg_->Engine().Busy() && dlg_->IsItemEnabled(control); });
    }
    // Both passes, until "Searching Finished!" shows.
    bool Search() {
        dlg_->OnSearch();
        return WaitUntil([&] { return Status() == StatusOf(app::IsChinese() ? "设备搜索完成!" : "Searching Finished!"); });
    }
    int RowOf(const proto::Mac& mac) const {
        const QString text = QString::fromStdString(proto::FormatMac(mac));
        for (int r = 0; r < dlg_->m_deviceList->ItemCount(); ++r)
            if (dlg_->m_deviceList->CellText(r, 2) == text) return r;
        return -1;
    }
    // A double-click on the module's row, then the end of the read.
    bool Read(const proto::Mac& mac) {
        const int row = RowOf(mac);
        if (row < 0) return false;
        emit dlg_->m_deviceList->rowDoubleClicked(row);
        return WaitEnded(1017);
    }
    void Select(const proto::Mac& mac) { dlg_->m_deviceList->SelectRow(RowOf(mac)); }

    FakeUiServices services_;
    QTemporaryDir dir_;
    std::unique_ptr<sim::SimServer> sim_;
    std::unique_ptr<OpsMainDlg> dlg_;
};

}  // namespace orb::test
