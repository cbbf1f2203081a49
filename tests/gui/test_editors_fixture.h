// A main window for the editor tests: initialised in the language chosen,
// with recorded message boxes and file dialogs, and a record of the port
// write requests (message 1026) that reach it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <random>
#include <vector>

#include "app/main_dlg.h"
#include "fake_ui_services.h"
#include "main_window_fixture.h"
#include "ui/login_credentials.h"
#include "ui/port_dlg.h"

namespace orb::test {

class RecordingMainDlg : public app::CMainDlg {
public:
    using CMainDlg::CMainDlg;
    std::vector<std::intptr_t> portWriteRequests;

protected:
    void OnMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override {
        if (message == app::WM_SET_PORT) {
            portWriteRequests.push_back(wParam);
            return;
        }
        CMainDlg::OnMessage(message, wParam, lParam);
    }
};

class EditorsFixture : public ::testing::Test {
protected:
    void SetUp() override { ui::Credentials() = {}; }
    void TearDown() override {
        dlg_.reset();
        ui::Credentials() = {};
        app::SetIsChinese(false);
    }

    app::CMainDlg& Open(bool chinese = false) {
        ScopedLocale locale(chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
        dlg_ = std::make_unique<RecordingMainDlg>(LoopbackEngineConfig());
        dlg_->OnInitDialog();
        return *dlg_;
    }
    app::CMainDlg& dlg() { return *dlg_; }
    RecordingMainDlg& recording() { return *dlg_; }
    proto::DeviceConfig& block() { return *dlg_->m_pConfig; }

    // The posted refresh (1027) and anything else queued for the window.
    void Deliver() { QCoreApplication::sendPostedEvents(dlg_.get(), 0); }

    // What a read does: the block in, shown, the edits refreshed.
    void ShowBlock(const proto::DeviceConfig& c) {
        block() = c;
        dlg_->ShowConfig();
        Deliver();
    }
    // What a write or a save does before it sends.
    bool Collect(bool includeMac) {
        dlg_->DoDataExchange(false);
        return dlg_->CollectConfig(includeMac);
    }
    void ClickPort2Switch(bool on) {
        dlg_->SetCheck(1117, on);
        dlg_->OnPort2Switch();
    }

    FakeUiServices services_;
    std::unique_ptr<RecordingMainDlg> dlg_;
};

// Every byte drawn at random, then the coded fields and texts made showable
// (names and domain names terminated inside their fields).
inline proto::DeviceConfig RandomShowableBlock(std::mt19937& rng, std::uint8_t port2Switch) {
    std::uniform_int_distribution<int> byte(0, 255), textByte(1, 255);
    proto::DeviceConfig c;
    for (auto& b : c.bytes()) b = static_cast<std::uint8_t>(byte(rng));
    auto text = [&](std::size_t maxLen) {
        std::string s(std::uniform_int_distribution<std::size_t>(0, maxLen)(rng), '\0');
        for (char& ch : s) ch = static_cast<char>(textByte(rng));
        return s;
    };
    c.setModuleName(text(20));
    for (int i = 0; i < 2; ++i) {
        const proto::PortConfigRef r = c.port(i);
        r.setNetMode(static_cast<std::uint8_t>(byte(rng) % 4));
        r.setBaudRate(proto::kBaudRates[byte(rng) % proto::kBaudRates.size()]);
        r.setDataBits(static_cast<std::uint8_t>(5 + byte(rng) % 4));
        r.setStopBits(static_cast<std::uint8_t>(1 + byte(rng) % 2));
        r.setParity(static_cast<std::uint8_t>(byte(rng) % 5));
        r.setDomainName(text(33));
    }
    c.bytes()[75] = port2Switch;
    return c;
}

// What a collection makes of a shown block that nobody touched: switches
// become 0 or 1 and each collected record carries its own index.
inline proto::DeviceConfig Normalised(proto::DeviceConfig c, bool port2On) {
    auto sw = [&](std::size_t offset) { c.bytes()[offset] = c.bytes()[offset] ? 1 : 0; };
    sw(44);
    sw(65);
    for (int i = port2On ? 0 : 1; i < 2; ++i) {
        const std::size_t base = proto::PortOffset(i);
        c.bytes()[base] = static_cast<std::uint8_t>(i);
        for (std::size_t f : {3, 19, 29, 30}) sw(base + f);
    }
    return c;
}

}  // namespace orb::test
