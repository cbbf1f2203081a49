// The main window: construction, initialisation, data exchange and the
// event table that hands every event to its handler.
#include "app/main_dlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "app/about_dlg.h"
#include "app/language.h"
#include "app/trace.h"
#include "net/transaction.h"
#include "ops/gui_transaction_host.h"
#include "ui/ip_address.h"
#include "ui/list_view.h"
#include "ui/port_tab_ctrl.h"

namespace orb::app {

CMainDlg* mainWindow = nullptr;

namespace {

constexpr int kSysCommandAbout = 16;
constexpr const char* kAboutMenuText = "关于 OrbTallixConfig(&A)...";  // Chinese only

// The six boxes of the module MAC, first byte first.
constexpr int kMacBoxes[] = {1054, 1067, 1086, 1087, 1088, 1089};

struct Column {
    const char* zh;
    const char* en;
    int width;  // pixels
};
constexpr Column kDeviceColumns[] = {
    {"设备名", "Name", 66},
    {"设备IP", "IP", 110},
    {"设备MAC", "MAC", 140},
    {"版本", "Ver", 40},
};

}  // namespace

CMainDlg::CMainDlg(const net::EngineConfig& engineConfig, QWidget* parent)
    : DialogBase(MainDialogTemplate(), parent),
      m_hIcon(ProgramIcon()),
      m_host(std::make_unique<GuiTransactionHost>(*this)),
      m_engine(std::make_unique<net::TransactionEngine>(*m_host, engineConfig)) {
    // A top-level window with a task-bar button and a minimise box, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_engine->RequestFrame().clear();
    m_engine->SetTraceHook([](const std::string& line) { Trace(line); });
}

CMainDlg::CMainDlg() : CMainDlg(net::EngineConfig{}) {}

CMainDlg::~CMainDlg() {
    // The worker reaches the window through the host: it must be gone first.
    m_engine->StopAndJoin();
    m_engine->CloseSocket();
    if (mainWindow == this) mainWindow = nullptr;
}

bool CMainDlg::OnInitDialog() {
    // 1. Controls from the template, members into the edits.
    BuildFromTemplate(true);
    m_ipCtrl = IpField(1055);
    m_maskCtrl = IpField(1066);
    m_gatewayCtrl = IpField(1056);
    m_deviceList = ItemAs<ui::ListReportCtrl>(1017);
    DoDataExchange(true);
    Trace("OnInitDialog.");

    // 2, 3. The About entry and the icon.
    InstallAboutEntry();
    setWindowIcon(m_hIcon);

    // 4. The language, from the host.
    SetIsChinese(HostIsChinese());

    // 5. Device list columns.
    InitDeviceList();

    // 6. English captions.
    if (!IsChinese()) ApplyCaptions(false);

    // 7. The MAC boxes are never edited by hand.
    for (int id : kMacBoxes) EnableItem(id, false);

    // 8. Adapters.
    FillAdapterList(0, true);

    // 9. The configuration block, zero-filled.
    m_pConfig = std::make_unique<proto::DeviceConfig>();

    // 10 to 16. Port pages and their tab hosts.
    InitPortPages();
    for (int id : {1097, 1098})
        if (QWidget* host = Item(id)) host->setAccessibleName(Tr("端口", "Ports"));

    // 17.
    mainWindow = this;
    return true;
}

void CMainDlg::InitDeviceList() {
    if (!m_deviceList) return;
    int index = 0;
    for (const Column& c : kDeviceColumns)
        m_deviceList->InsertColumn(index++, Tr(c.zh, c.en), c.width, Qt::AlignCenter);
}

void CMainDlg::InstallAboutEntry() {
    const QString text = QString::fromUtf8(kAboutMenuText);
    if (text.isEmpty() || m_aboutAction) return;
    m_aboutAction = new QAction(text, this);
    m_aboutAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_aboutAction->setShortcutContext(Qt::WindowShortcut);
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnSysCommand(kSysCommandAbout); });
    addAction(m_aboutAction);
#ifdef Q_OS_MACOS
    // The application menu takes the About-role entry.
    auto* bar = new QMenuBar(nullptr);
    bar->addMenu(QStringLiteral("Help"))->addAction(m_aboutAction);
#endif
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* e) {
    if (!m_aboutAction) return;
    QMenu menu(this);
    menu.addAction(m_aboutAction);
    menu.exec(e->globalPos());
}

void CMainDlg::OnSysCommand(int commandId) {
    if ((commandId & 0xFFF0) == kSysCommandAbout) {
        CAboutDlg about(this);
        about.exec();
    }
}

bool CMainDlg::DoDataExchange(bool toControls) {
    m_badEditId = 0;
    // Exchanged in this order; a refused number stops the exchange there.
    const auto uintAt = [&](int id, unsigned CMainDlg::*member) {
        if (ExchangeUInt(id, this->*member, toControls)) return true;
        m_badEditId = id;
        return false;
    };
    if (!uintAt(1094, &CMainDlg::m_softwareVersion)) return false;
    if (!uintAt(1092, &CMainDlg::m_serialNumber)) return false;
    ExchangeBytes(1053, m_name, toControls);
    if (!uintAt(1090, &CMainDlg::m_deviceType)) return false;
    if (!uintAt(1091, &CMainDlg::m_deviceSubType)) return false;
    if (!uintAt(1093, &CMainDlg::m_hardwareVersion)) return false;
    if (!uintAt(1058, &CMainDlg::m_webPort)) return false;
    ExchangeBytes(1059, m_userName, toControls);
    ExchangeBytes(1061, m_password, toControls);
    return true;
}

void CMainDlg::OnRefreshViews() {
    DoDataExchange(true);
    RefreshPages();
}

QWidget* CMainDlg::CreateCustomControl(const ui::ControlTemplate& c, QWidget* parent) {
    if (c.id == 1097) return m_singleTabs = new ui::CPortTabCtrl(parent);
    if (c.id == 1098) return m_dualTabs = new ui::CPortTabCtrl(parent);
    return nullptr;
}

// ---- event table ------------------------------------------------------------

void CMainDlg::OnControlClicked(int id) {
    switch (id) {
    case 1015: OnSaveConfig(); return;
    case 1014: OnSearch(); return;
    case 1018: OnFactoryReset(); return;
    case 1013: WriteConfig(1); return;
    case 1126: WriteConfig(5); return;
    case 1044: OnRefreshAdapters(); return;
    case 1016: OnLoadConfig(); return;
    case 1117: OnPort2Switch(); return;
    case 1057: OnDhcpSwitch(); return;
    case 1116: OnUserLoginSwitch(); return;
    default: break;
    }
    if (id >= 1099 && id <= 1115) OnHelpClicked(id);
}

void CMainDlg::OnSelectionChanged(int id) {
    if (id == 1043) OnSelchangeAdapter();
}

void CMainDlg::OnItemDoubleClicked(int id, int row) {
    if (id == 1017) OnDeviceDblClk(row);
}

void CMainDlg::OnMessage(int message, std::intptr_t wParam, std::intptr_t) {
    switch (message) {
    case WM_LEGACY_SEARCH: OnLegacySearch(); break;
    case WM_SET_PORT: OnSetPortRequest(wParam); break;
    case WM_REFRESH_VIEWS: OnRefreshViews(); break;
    default: break;
    }
}

void CMainDlg::OnTimer(int timerId) {
    if (timerId == kRebootTimerId) OnRebootTimer();
}

void CMainDlg::keyPressEvent(QKeyEvent* e) {
    // Enter must not end the program: the default OK action would close the
    // window and throw away what was typed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    DialogBase::keyPressEvent(e);  // Escape closes, as the close box does
}

void CMainDlg::closeEvent(QCloseEvent* e) { DialogBase::closeEvent(e); }

}  // namespace orb::app
