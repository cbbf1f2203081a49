// The main window: the adapter selector, the module list and its operations
// (search, read by double-click, write, factory reset), the basic settings,
// the port pages, saving and loading .cfg files, and the status line. The
// configuration being edited is one value, a current module's configuration,
// from read or load to the pages, the write and the file; the pages show it
// and put the operator's edits back into it.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "client/async_session.h"
#include "gui/layout.h"
#include "gui/texts.h"
#include "net/adapters.h"
#include "net/link.h"
#include "protocol/module_config.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace orb::gui {

namespace pages {
class BasicSettingsPage;
class PortPage;
}  // namespace pages
namespace widgets {
class ChoiceBox;
class DiagnosisLine;
class ModuleListView;
class PortTabs;
}  // namespace widgets
class ModuleFilterModel;
class ModuleListModel;
class OperationRunner;
class SearchDiagnosis;

// Where the adapter selector takes its adapters from (tests bring their own).
using AdapterSource = std::function<std::vector<net::Adapter>()>;

class MainWindow : public QDialog {
    Q_OBJECT
    struct DualPages {  // the two pages of a module whose second port is on
        pages::PortPage* port1 = nullptr;
        pages::PortPage* port2 = nullptr;
    };

public:
    // linkOptions: where operations go; the production default is the
    // broadcast address. adapters: net::EnumerateAdapters when empty.
    explicit MainWindow(const net::LinkOptions& linkOptions = {}, AdapterSource adapters = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr int kRebootLockMs = 5000;
    // The size the window opens at, and the smallest it can be made.
    QSize defaultSize() const;
    // "Operation Status:" (or its Chinese form) followed at once by message,
    // cut to the 500 bytes the line holds.
    static QString statusText(const QString& message);

    // ---- the window's parts, for its tests -------------------------------------
    OperationRunner& runner() const { return *m_runner; }
    SearchDiagnosis& diagnosis() const { return *m_diagnosis; }
    widgets::DiagnosisLine* diagnosisLine() const { return m_diagnosisLine; }
    const proto::ModuleConfig& config() const { return m_config; }
    const proto::DeviceConfig& block() const { return *m_config.current(); }  // always a current block
    ModuleListModel& modules() const { return *m_modules; }
    ModuleFilterModel& shownModules() const { return *m_shown; }
    widgets::ModuleListView* moduleList() const { return m_moduleList; }
    QGroupBox* listGroup() const { return m_listGroup; }
    QLineEdit* filterField() const { return m_filter; }
    QMenu* listMenu() const { return m_listMenu; }
    QAction* applyToSelectedAction() const { return m_applyAction; }
    QAction* exportListAction() const { return m_exportAction; }
    widgets::ChoiceBox* adapterSelector() const { return m_adapterSelector; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* searchButton() const { return m_search; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* loadButton() const { return m_load; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* setAllButton() const { return m_setAll; }
    QCheckBox* port2Switch() const { return m_port2Switch; }
    QLabel* statusLine() const { return m_statusLine; }
    pages::BasicSettingsPage& basicPage() const { return *m_basic; }
    pages::PortPage& singlePage() const { return *m_singlePage; }
    pages::PortPage& dualPage1() { return *dualPages().port1; }
    pages::PortPage& dualPage2() { return *dualPages().port2; }
    widgets::PortTabs* singleTabs() const { return m_singleTabs; }
    widgets::PortTabs* dualTabs() const { return m_dualTabs; }
    QAction* aboutAction() const { return m_aboutAction; }
    QTimer& rebootLockTimer() { return m_rebootTimer; }

public slots:
    void onSearchClicked();
    void onModuleDoubleClicked(int row);
    void onSetAllClicked();
    void onResetClicked();
    void onSaveClicked();
    void onLoadClicked();
    void onPort2SwitchClicked();
    void onAdapterChosen();
    void onRefreshAdaptersClicked();
    void showAbout();
    void onExportListTriggered();
    // "Apply to Selected…": the configuration on screen to the selected modules.
    void openApplyDialog();

signals:
    // "Apply to Selected…" was chosen: the model's rows of the selected
    // modules, in the order shown.
    void applyToSelectedRequested(const std::vector<int>& rows);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void buildControls();
    // What the first frame does not show, made once it is on screen.
    void finishAfterFirstFrame();
    // The list's group: the filter, the list and its context menu.
    void buildModuleList(const layout::DialogUnits& units);
    void showListCount();
    void updateListActions();
    void updateMarks();
    void buildPortPages();
    DualPages& dualPages();
    void connectOperations();
    void setStatus(const QString& message);
    void setStatus(Text id);
    void fillAdapters(int chosen, bool fill);
    void showAdapterInfo();
    bool allChosen() const { return m_chosen.size() > 1; }
    // What the next operation goes out on: a search on every chosen adapter,
    // an operation on a listed module on the adapter it answered on.
    void useChosenAdapters();
    void useAdapterOf(const proto::SearchRow& row);
    void showConfig();
    // The basic settings and the port pages shown into the configuration;
    // refused: the refusal text, and the configuration is unchanged.
    std::optional<QString> saveIntoConfig();
    std::optional<int> selectedRowOrAsk();
    // Disables `controls` and opens the socket; on failure enables them again.
    bool prepare(std::initializer_list<QWidget*> controls);
    void onConfigRead(const proto::ModuleConfig& config);
    void onWriteAcknowledged(std::uint8_t code);
    void onOperationFinished(const client::OperationEnd& end);
    void lockForReboot(bool locked);

    net::LinkOptions m_linkOptions;
    OperationRunner* m_runner = nullptr;
    SearchDiagnosis* m_diagnosis = nullptr;
    std::vector<net::Adapter> m_adapters;  // as listed when the entry was chosen
    std::vector<net::Adapter> m_chosen;    // the chosen entry's: one, or every one; none stored: empty
    bool m_allEntry = false;               // the selector starts with "All adapters"
    QString m_readAdapter;                 // the running read's adapter, named in its status; "" for none
    AdapterSource m_adapterSource;
    // What the pages edit: a current block, whatever was read last (a
    // legacy record is shown, not kept).
    proto::ModuleConfig m_config;
    bool m_port2Enabled = false;
    bool m_adapterChangePending = false;
    QWidget* m_reenable = nullptr;  // what the running operation disabled besides the selector
    QTimer m_rebootTimer;
    bool m_painted = false;
    QSize m_placedExtra;  // the extra room the controls were last placed for

    widgets::ChoiceBox* m_adapterSelector = nullptr;
    QPushButton* m_refresh = nullptr;
    QGroupBox* m_listGroup = nullptr;
    QLineEdit* m_filter = nullptr;
    ModuleListModel* m_modules = nullptr;
    ModuleFilterModel* m_shown = nullptr;
    widgets::ModuleListView* m_moduleList = nullptr;
    widgets::DiagnosisLine* m_diagnosisLine = nullptr;
    QMenu* m_listMenu = nullptr;
    QAction* m_applyAction = nullptr;
    QAction* m_exportAction = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_save = nullptr;
    pages::BasicSettingsPage* m_basic = nullptr;
    QCheckBox* m_port2Switch = nullptr;
    widgets::PortTabs* m_singleTabs = nullptr;
    widgets::PortTabs* m_dualTabs = nullptr;
    pages::PortPage* m_singlePage = nullptr;
    DualPages m_dual;  // built on first use: see dualPages()
    QPushButton* m_setAll = nullptr;
    QLabel* m_statusLine = nullptr;
    QAction* m_aboutAction = nullptr;
};

}  // namespace orb::gui
