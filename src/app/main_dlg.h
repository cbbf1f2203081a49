// The main window (template 102). Its behaviour is split by concern over
// several files: main_dlg.cpp (construction, initialisation, event
// dispatch), main_dlg_pages.cpp (port pages and tab hosts),
// main_dlg_editors.cpp (show/collect, switches, help, save/load),
// main_dlg_adapters.cpp (adapter selector), main_dlg_ops.cpp (search, read,
// write, reset and the transaction hand-over).
#pragma once

#include <QIcon>

class QAction;
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/adapters.h"
#include "protocol/device_config.h"
#include "protocol/legacy_config.h"
#include "ui/dialog.h"

namespace orb::net {
class TransactionEngine;
struct EngineConfig;
struct TransactionEnd;
}  // namespace orb::net

namespace orb::ui {
class CPortDlg;
class CPortTabCtrl;
class IpAddressCtrl;
class ListReportCtrl;
}  // namespace orb::ui

namespace orb::app {

class GuiTransactionHost;

// Where the adapter selector takes its adapters from (tests inject their own).
using AdapterSource = std::function<std::vector<net::Adapter>()>;

// Window messages (posted, never sent).
inline constexpr int WM_LEGACY_SEARCH = ui::kUserMessage + 1;  // 1025
inline constexpr int WM_SET_PORT = ui::kUserMessage + 2;       // 1026, wParam = port index
inline constexpr int WM_REFRESH_VIEWS = ui::kUserMessage + 3;  // 1027
inline constexpr int kRebootTimerId = 1;
inline constexpr int kRebootMilliseconds = 5000;

const ui::DialogTemplate& MainDialogTemplate();  // template 102

class CMainDlg : public ui::DialogBase {
    Q_OBJECT
public:
    // engineConfig: where transactions go; the production default is the
    // broadcast address. Tests point it at loopback.
    explicit CMainDlg(const net::EngineConfig& engineConfig, QWidget* parent = nullptr);
    CMainDlg();
    ~CMainDlg() override;

    // Steps of the initialisation, in order (language, list, adapters, block,
    // pages). Called once by the application before the window is shown.
    bool OnInitDialog();

    // Data exchange of the members with their edit controls (1094, 1092, 1053,
    // 1090, 1091, 1093, 1058, 1059, 1061). Returns false when a numeric edit
    // does not hold an unsigned decimal number.
    bool DoDataExchange(bool toControls);
    // After a refused exchange: the edit that held no number (0: none).
    int BadEditId() const { return m_badEditId; }

    // A system-menu command: ids 16 to 31 open the About box. Reached from
    // the window's context menu and F1, as Qt cannot extend the window
    // manager's menu.
    void OnSysCommand(int commandId);

    // ---- 1027: refresh the member-bound controls of the window and pages --
    void OnRefreshViews();

    // ---- editors (main_dlg_editors.cpp) ------------------------------------
    void ShowConfig();
    // false: nothing was collected into the block (a message named the field).
    bool CollectConfig(bool includeMac);
    void OnDhcpSwitch();
    void OnPort2Switch();
    void OnUserLoginSwitch();
    void OnHelpClicked(int id);
    void OnSaveConfig();
    void OnLoadConfig();

    // ---- adapters (main_dlg_adapters.cpp) ------------------------------------
    // Before OnInitDialog; the default is net::EnumerateAdapters.
    void SetAdapterSource(AdapterSource source);
    int FillAdapterList(int adapterIndex, bool fill);
    void StoreAdapter(const net::Adapter& adapter);
    void OnSelchangeAdapter();
    void OnRefreshAdapters();

    // ---- operations (main_dlg_ops.cpp) ----------------------------------------
    void OnSearch();
    void OnLegacySearch();
    void OnDeviceDblClk(int row);
    void WriteConfig(int command);
    void OnSetPortRequest(std::intptr_t portIndex);
    void OnRebootTimer();
    void OnFactoryReset();
    // UI thread, after every UI update the reply handler queued: enables the
    // controls again, applies a deferred adapter change, chains the second
    // search pass or reports the end of the search.
    void OnTransactionEnded(const net::TransactionEnd& end);

    net::TransactionEngine& Engine() { return *m_engine; }

    // ---- members (names as the rest of the program uses them) --------------
    std::unique_ptr<proto::DeviceConfig> m_pConfig;
    ui::CPortDlg* m_pSinglePage = nullptr;  // port index 1, only page of 1097
    ui::CPortDlg* m_pDualPage2 = nullptr;   // port index 0, "Port 2" of 1098
    ui::CPortDlg* m_pDualPage1 = nullptr;   // port index 1, "Port 1" of 1098
    ui::CPortTabCtrl* m_dualTabs = nullptr;    // 1098
    ui::CPortTabCtrl* m_singleTabs = nullptr;  // 1097
    ui::IpAddressCtrl* m_gatewayCtrl = nullptr;  // 1056
    ui::IpAddressCtrl* m_maskCtrl = nullptr;     // 1066
    ui::IpAddressCtrl* m_ipCtrl = nullptr;       // 1055
    ui::ListReportCtrl* m_deviceList = nullptr;  // 1017
    unsigned m_softwareVersion = 0;
    unsigned m_serialNumber = 0;
    std::string m_name;  // raw bytes
    unsigned m_deviceType = 0;
    unsigned m_deviceSubType = 0;
    unsigned m_hardwareVersion = 0;
    unsigned m_webPort = 0;
    std::string m_userName;
    std::string m_password;
    int m_port2Enabled = 0;
    int m_legacySelected = 0;
    QIcon m_hIcon;

protected:
    QWidget* CreateCustomControl(const ui::ControlTemplate& c, QWidget* parent) override;
    void OnMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override;
    void OnTimer(int timerId) override;
    void OnControlClicked(int id) override;
    void OnSelectionChanged(int id) override;
    void OnItemDoubleClicked(int id, int row) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void InitPortPages();  // steps 10 to 16 of the initialisation (main_dlg_pages.cpp)
    void RefreshPages();   // data exchange towards the controls of the three pages (main_dlg_pages.cpp)
    void InitDeviceList();
    void InstallAboutEntry();

    std::unique_ptr<GuiTransactionHost> m_host;
    std::unique_ptr<net::TransactionEngine> m_engine;
    AdapterSource m_adapterSource;
    bool m_adapterChangePending = false;
    int m_reenableId = 0;  // the control the running operation disabled, enabled again at its end
    int m_badEditId = 0;
    QAction* m_aboutAction = nullptr;
};

// Set as the last step of the initialisation; read by the port pages.
extern CMainDlg* mainWindow;

}  // namespace orb::app
