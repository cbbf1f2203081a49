// A main window initialised in the language chosen through the locale
// variables, with its transactions pointed at loopback.
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include "app/language.h"
#include "app/main_dlg.h"
#include "net/transaction.h"

namespace orb::test {

// Sets LC_ALL for the lifetime of the object and restores it afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) {
        if (qEnvironmentVariableIsSet("LC_ALL")) old_ = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale);
    }
    ~ScopedLocale() {
        if (old_)
            qputenv("LC_ALL", *old_);
        else
            qunsetenv("LC_ALL");
    }

private:
    std::optional<QByteArray> old_;
};

inline net::EngineConfig LoopbackEngineConfig() {
    net::EngineConfig cfg;
    cfg.destinationIp = "127.0.0.1";
    cfg.localPort = 0;
    cfg.receiveTimeoutMs = 50;
    return cfg;
}

// A window as the application sets it up: constructed, then initialised.
inline std::unique_ptr<app::CMainDlg> MakeMainWindow(bool chinese) {
    ScopedLocale locale(chinese ? "zh_CN.UTF-8" : "en_US.UTF-8");
    auto dlg = std::make_unique<app::CMainDlg>(LoopbackEngineConfig());
    dlg->OnInitDialog();
    return dlg;
}

}  // namespace orb::test
