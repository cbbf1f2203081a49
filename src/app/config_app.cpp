#include "app/config_app.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include "app/main_dlg.h"
#include "app/trace.h"
#include "ui/services.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace orb::app {

CConfigApp::CConfigApp(net::EngineConfig engineConfig) : m_engineConfig(std::move(engineConfig)) {}

bool CConfigApp::StartSocketLibrary() {
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    return true;  // POSIX sockets need no start
#endif
}

void CConfigApp::StopSocketLibrary() {
#ifdef _WIN32
    WSACleanup();
#endif
}

bool CConfigApp::InitInstance() {
    Trace("InitInstance.");
    auto dlg = std::make_unique<CMainDlg>(m_engineConfig);
    Trace("InitInstance2.");
    if (!StartSocketLibrary()) {
        // The language is not known yet: this text exists in Chinese only.
        ui::UiServices::Instance().MessageBox(nullptr, QString::fromUtf8("SOCKET库初始化失败"),
                                              QCoreApplication::applicationName());
        return false;
    }
    m_socketsStarted = true;
    Trace("InitInstance3.");
    dlg->OnInitDialog();
    // Take the focus once shown: without a window manager (Xvfb) nothing
    // else gives it.
    QTimer::singleShot(0, dlg.get(), [w = dlg.get()] { w->activateWindow(); });
    dlg->exec();
    dlg.reset();  // stops a running transaction before the sockets go
    return false;
}

int CConfigApp::ExitInstance() {
    if (m_socketsStarted) StopSocketLibrary();
    m_socketsStarted = false;
    return 0;
}

int CConfigApp::Run() {
    InitInstance();
    return ExitInstance();
}

}  // namespace orb::app
