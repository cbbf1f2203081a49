// The main window's operations: search (both passes), read on a double-click,
// "Set ALL", factory reset, and what their results change in the window.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "config/write_rules.h"
#include "gui/apply_job.h"
#include "gui/dialogs/apply_dialog.h"
#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/operation_runner.h"
#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/search_diagnosis.h"
#include "gui/ui_services.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/diagnosis_line.h"
#include "gui/widgets/module_list_view.h"
#include "gui/widgets/port_tabs.h"

namespace orb::gui {
namespace {

using proto::Generation;

}  // namespace

void MainWindow::connectOperations() {
    OperationRunner* r = m_runner;
    connect(r, &OperationRunner::statusReported, this, [this](const QString& message) { setStatus(message); });
    connect(r, &OperationRunner::rowsFound, this, [this](const std::vector<proto::SearchRow>& rows) {
        m_modules->append(rows);
        updateMarks();
    });
    connect(r, &OperationRunner::legacyPassStarted, this, [this] { setStatus(Text::Searching); });
    connect(r, &OperationRunner::configRead, this, &MainWindow::onConfigRead);
    connect(r, &OperationRunner::readFailed, this, [this] {
        setStatus(m_readAdapter.isEmpty() ? text(Text::ReadFailed) : text(Text::ReadFailedOn).arg(m_readAdapter));
    });
    connect(r, &OperationRunner::writeAcknowledged, this, &MainWindow::onWriteAcknowledged);
    connect(r, &OperationRunner::writeFailed, this, [this] { setStatus(Text::WriteFailed); });
    connect(r, &OperationRunner::resetAcknowledged, this, [this] { setStatus(Text::ResetOk); });
    connect(r, &OperationRunner::finished, this, &MainWindow::onOperationFinished);
    connect(m_diagnosis, &SearchDiagnosis::diagnosed, m_diagnosisLine, &widgets::DiagnosisLine::say);
}

bool MainWindow::prepare(std::initializer_list<QWidget*> controls) {
    for (QWidget* w : controls) w->setEnabled(false);
    m_diagnosis->stop();  // it holds the port the operation binds
    if (m_runner->openSocket()) return true;
    for (QWidget* w : controls) w->setEnabled(true);
    return false;
}

std::optional<int> MainWindow::selectedRowOrAsk() {
    const int row = m_moduleList->selectedRow();
    if (row >= 0) return row;
    tell(this, text(Text::ChooseModule));
    return std::nullopt;
}

// ---- search -------------------------------------------------------------------

void MainWindow::onSearchClicked() {
    if (m_runner->running()) return;
    setStatus(QString());
    m_modules->clear();
    m_modules->setAdapterShown(allChosen());  // rows of several adapters name theirs
    m_diagnosisLine->say(QString());
    useChosenAdapters();
    if (!prepare({m_search, m_adapterSelector})) return;
    m_reenable = m_search;
    setStatus(Text::Searching);
    // Both passes, the legacy one right after the first; the list and the
    // modules found carry over.
    if (!m_runner->startSearch()) {
        m_search->setEnabled(true);
        m_adapterSelector->setEnabled(true);
    }
}

// ---- read -----------------------------------------------------------------------

void MainWindow::onModuleDoubleClicked(int row) {
    const bool legacy = row >= 0 && isLegacy(m_modules->row(row));
    if (legacy) {  // one port: the single-page host
        m_singleTabs->show();
        m_dualTabs->hide();
    }
    if (row < 0 || m_runner->running()) return;

    setStatus(QString());
    const proto::SearchRow& module = m_modules->row(row);
    m_readAdapter = m_modules->adapterShown() ? QString::fromStdString(module.adapter) : QString();
    useAdapterOf(module);
    if (!prepare({m_moduleList, m_adapterSelector})) return;
    m_port2Switch->setVisible(!legacy);  // what the generation supports
    m_reenable = m_moduleList;
    if (!m_runner->startRead(legacy ? Generation::Legacy : Generation::Current, moduleMac(module))) {
        m_moduleList->setEnabled(true);
        m_adapterSelector->setEnabled(true);
    }
}

void MainWindow::onConfigRead(const proto::ModuleConfig& config) {
    if (config.current()) {
        m_config = config;
        showConfig();
        // A legacy read disabled these rows and switched the page's layout.
        m_basic->setCurrentOnlyRowsEnabled(true);
        m_singlePage->setLegacyLayout(false);
    } else {
        // The legacy record is shown, not kept: a write sends what the pages show.
        m_basic->load(config);
        m_singlePage->load(config);
        if (m_dual.port1)
            for (pages::PortPage* page : {m_dual.port2, m_dual.port1}) page->showRemembered();
        m_basic->setCurrentOnlyRowsEnabled(false);
        m_singlePage->setLegacyLayout(true);
    }
    setStatus(m_readAdapter.isEmpty() ? text(Text::ReadOk) : text(Text::ReadOkOn).arg(m_readAdapter));
}

// ---- write ------------------------------------------------------------------------

void MainWindow::onSetAllClicked() {
    if (m_runner->running()) return;
    setStatus(QString());
    const std::optional<int> row = selectedRowOrAsk();
    if (!row) return;
    const proto::SearchRow& module = m_modules->row(*row);
    const proto::Mac target = moduleMac(module);
    constexpr auto kCommand = static_cast<std::uint8_t>(proto::Command::WriteAll);

    // Saved and checked before anything is opened or disabled: a refused
    // write leaves the socket closed and the selector usable.
    // A legacy module gets a record of what the pages show; a current one the
    // window's configuration itself.
    proto::ModuleConfig record = proto::ModuleConfig::Blank(proto::Generation::Legacy);
    const bool legacy = isLegacy(module);
    if (legacy) {
        std::optional<QString> refusal = m_singlePage->save(record);
        if (!refusal) refusal = m_basic->save(record);
        if (refusal) {
            tell(this, *refusal);
            return;
        }
    } else {
        m_port2Switch->show();
        if (auto refusal = saveIntoConfig()) {
            tell(this, *refusal);
            return;
        }
    }
    const proto::ModuleConfig& sent = legacy ? record : m_config;
    // The rules every front end writes by; checked whether or not DHCP is on.
    // The pages have fitted the texts they collected.
    if (!config::WriteProblems(sent, *config::WriteScopeOfCommand(kCommand)).empty()) {
        tell(this, text(Text::BadParameters));
        return;
    }
    useAdapterOf(module);  // the host MAC in the write is that adapter's
    if (!prepare({m_adapterSelector})) return;
    m_reenable = nullptr;  // a write disables nothing of its own
    if (!m_runner->startWrite(sent, kCommand, target)) m_adapterSelector->setEnabled(true);
}

void MainWindow::onWriteAcknowledged(std::uint8_t code) {
    // The acknowledgement's own code chooses the message, whatever was sent.
    if (code == proto::ReplyCode(proto::Command::WriteAll)) {
        setStatus(Text::WriteAllOk);
        lockForReboot(true);
    } else if (code == proto::ReplyCode(proto::Command::WriteBasic)) {
        setStatus(Text::WriteBasicOk);
        lockForReboot(true);
    } else if (code == proto::ReplyCode(proto::Command::WritePortIndex1)) {
        setStatus(Text::WritePort1Ok);
    } else {
        setStatus(Text::WritePort2Ok);
    }
}

void MainWindow::lockForReboot(bool locked) {
    for (QWidget* w : {static_cast<QWidget*>(m_moduleList), static_cast<QWidget*>(m_search),
                       static_cast<QWidget*>(m_reset), static_cast<QWidget*>(m_setAll)})
        w->setEnabled(!locked);
    if (locked) m_rebootTimer.start();  // a second lock waits anew
}

// ---- factory reset ---------------------------------------------------------------

void MainWindow::onResetClicked() {
    if (m_runner->running()) return;
    setStatus(QString());
    const std::optional<int> row = selectedRowOrAsk();
    if (!row) return;
    const proto::SearchRow module = m_modules->row(*row);
    // Legacy modules take the current reset too; the operator is told first.
    // While the box is up the second search pass may have started.
    if (isLegacy(module)) {
        tell(this, text(Text::IsOld));
        if (m_runner->running()) return;
    }
    useAdapterOf(module);
    if (!prepare({m_reset})) return;
    m_reenable = m_reset;
    if (!m_runner->startReset(moduleMac(module))) m_reset->setEnabled(true);
}

// ---- apply to selected ---------------------------------------------------------

void MainWindow::openApplyDialog() {
    if (m_runner->running() || m_chosen.empty()) return;
    std::vector<proto::SearchRow> chosen;
    for (int row : m_moduleList->selectedRows()) chosen.push_back(m_modules->row(row));
    if (chosen.empty()) {
        tell(this, text(Text::ChooseModule));
        return;
    }
    if (const auto refusal = saveIntoConfig()) {
        tell(this, *refusal);
        return;
    }
    // The dialog's runs bind the window's port: the window lets it go, and
    // its operations wait while the dialog is open.
    m_diagnosis->stop();
    m_runner->engine().Close();
    auto* dialog = new dialogs::ApplyDialog(m_config, std::move(chosen), new ApplyJob(*m_runner, m_chosen));
    dialog->setParent(this, dialog->windowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// ---- the end of every operation -------------------------------------------------

void MainWindow::onOperationFinished(const client::OperationEnd& end) {
    if (m_reenable) m_reenable->setEnabled(true);
    m_adapterSelector->setEnabled(true);
    if (m_adapterChangePending) {  // chosen while the operation ran
        m_adapterChangePending = false;
        onAdapterChosen();
    }
    if (end.operation == client::Operation::Search && end.complete) {
        setStatus(Text::SearchFinished);
        // Nothing heard: ask the doctor why, on the port the window lets go of.
        if (m_modules->rowCount() == 0 && !m_chosen.empty() && m_runner->engine().Close())
            m_diagnosis->start(m_chosen, 0);  // every chosen adapter
    }
}

}  // namespace orb::gui
