#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <cstring>

#include "gui/cfg_file.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/language.h"
#include "gui/layout.h"
#include "gui/module_list_model.h"
#include "gui/operation_runner.h"
#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/search_diagnosis.h"
#include "gui/trace.h"
#include "gui/ui_services.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/diagnosis_line.h"
#include "gui/widgets/module_list_view.h"
#include "gui/widgets/port_tabs.h"

namespace orb::gui {
namespace {

using layout::Main;

constexpr std::size_t kStatusBytes = 500;  // prefix, message and terminating zero
const QString kCfgFilterName = QStringLiteral("CFG Files (*.cfg)");
const QString kCfgPattern = QStringLiteral("*.cfg");

}  // namespace

MainWindow::MainWindow(const net::LinkOptions& linkOptions, AdapterSource adapters, QWidget* parent)
    : QDialog(parent),
      m_linkOptions(linkOptions),
      m_runner(new OperationRunner(linkOptions, this)),
      m_diagnosis(new SearchDiagnosis(*m_runner, this)),
      m_adapterSource(std::move(adapters)) {
    // A top-level window with a task-bar button, minimise and maximise boxes;
    // it can grow beyond its default size, never shrink below it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setChinese(hostIsChinese());
    setFont(layout::windowFont(layout::kMainFontPoints));
    setWindowTitle(text(Text::WindowTitle));
    setWindowIcon(dialogs::programIcon());
    trace("OnInitDialog.");

    buildControls();
    startupMark("controls");
    buildPortPages();
    startupMark("port page");
    connectOperations();

    m_aboutAction = new QAction(text(Text::AboutEntry), this);
    m_aboutAction->setShortcut(QKeySequence(Qt::Key_F1));
    m_aboutAction->setShortcutContext(Qt::WindowShortcut);
    m_aboutAction->setMenuRole(QAction::AboutRole);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    addAction(m_aboutAction);
#ifdef Q_OS_MACOS
    // The application menu takes the About-role entry.
    auto* bar = new QMenuBar(nullptr);
    bar->addMenu(QStringLiteral("Help"))->addAction(m_aboutAction);
#endif

    startupMark("operations");
    fillAdapters(0, true);
    startupMark("adapters");
    m_rebootTimer.setSingleShot(true);
    m_rebootTimer.setInterval(kRebootLockMs);
    connect(&m_rebootTimer, &QTimer::timeout, this, [this] {
        lockForReboot(false);
        setStatus(Text::RebootDone);
    });
}

MainWindow::~MainWindow() = default;

QSize MainWindow::defaultSize() const {
    return layout::DialogUnits(font()).size(layout::kMainSize.width(), layout::kMainSize.height());
}

void MainWindow::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (m_painted) return;
    m_painted = true;
    QTimer::singleShot(0, this, &MainWindow::finishAfterFirstFrame);
}

void MainWindow::finishAfterFirstFrame() { m_filter->setClearButtonEnabled(true); }

void MainWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const layout::DialogUnits units(font());
    const QSize extra = size() - defaultSize();
    if (extra == m_placedExtra) return;
    m_placedExtra = extra;
    layout::placeGrown(this, units, extra);
}

void MainWindow::buildControls() {
    const layout::DialogUnits units(font());
    setMinimumSize(defaultSize());
    resize(defaultSize());
    auto label = [&](Main item, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        units.place(l, item);
        return l;
    };
    auto button = [&](Main item, Text caption) {
        auto* b = new QPushButton(text(caption), this);
        b->setAccessibleName(b->text());
        units.place(b, item);
        return b;
    };

    // Created in the order of the window's tab chain.
    QLabel* adapterLabel = label(Main::AdapterLabel, text(Text::AdapterLabel));
    m_adapterSelector = new widgets::ChoiceBox(this);
    units.place(m_adapterSelector, Main::AdapterSelector, true);
    widgets::nameField(m_adapterSelector, adapterLabel);
    m_refresh = button(Main::RefreshAdapters, Text::RefreshAdapters);

    buildModuleList(units);

    m_search = button(Main::Search, Text::Search);
    m_reset = button(Main::Reset, Text::Reset);
    m_load = button(Main::LoadConfig, Text::LoadConfig);
    m_save = button(Main::SaveConfig, Text::SaveConfig);

    m_basic = new pages::BasicSettingsPage(this, units);

    m_port2Switch = new QCheckBox(text(Text::Port2Switch), this);
    m_port2Switch->setLayoutDirection(Qt::RightToLeft);  // text on the left, the box at the right end
    m_port2Switch->setAccessibleName(m_port2Switch->text());
    units.place(m_port2Switch, Main::Port2Switch);
    m_port2Switch->hide();  // until a current module is read
    for (widgets::PortTabs** tabs : {&m_singleTabs, &m_dualTabs}) {
        *tabs = new widgets::PortTabs(this);
        units.place(*tabs, Main::PortTabs);
        (*tabs)->setAccessibleName(text(Text::Ports));
    }
    m_setAll = button(Main::SetAll, Text::SetAll);

    auto* statusGroup = new QGroupBox(this);
    statusGroup->setFocusPolicy(Qt::NoFocus);
    units.place(statusGroup, Main::StatusGroup);
    m_statusLine = label(Main::StatusLine, text(Text::StatusPrefix));

    connect(m_refresh, &QPushButton::clicked, this, &MainWindow::onRefreshAdaptersClicked);
    connect(m_adapterSelector, &QComboBox::activated, this, &MainWindow::onAdapterChosen);
    connect(m_search, &QPushButton::clicked, this, &MainWindow::onSearchClicked);
    connect(m_reset, &QPushButton::clicked, this, &MainWindow::onResetClicked);
    connect(m_load, &QPushButton::clicked, this, &MainWindow::onLoadClicked);
    connect(m_save, &QPushButton::clicked, this, &MainWindow::onSaveClicked);
    connect(m_port2Switch, &QCheckBox::clicked, this, &MainWindow::onPort2SwitchClicked);
    connect(m_setAll, &QPushButton::clicked, this, &MainWindow::onSetAllClicked);
}

void MainWindow::buildPortPages() {
    // The pages come last in the tab chain, after the window's own controls.
    m_singlePage = new pages::PortPage(pages::PortPage::kPort1Record);
    m_singleTabs->addPage(text(Text::Port1), m_singlePage);
    m_dualTabs->hide();  // until a module with two ports is shown
}

// The two-port pages are a third of the window's start-up and many sessions
// never show them: they are built when first needed, then kept. Whenever
// they are shown they are loaded first, so a late build shows the same.
MainWindow::DualPages& MainWindow::dualPages() {
    if (!m_dual.port1) {
        m_dual.port1 = new pages::PortPage(pages::PortPage::kPort1Record);
        m_dual.port2 = new pages::PortPage(pages::PortPage::kPort2Record);
        m_dualTabs->addPage(text(Text::Port1), m_dual.port1);
        m_dualTabs->addPage(text(Text::Port2), m_dual.port2);
    }
    return m_dual;
}

QString MainWindow::statusText(const QString& message) {
    std::string line = utf8In(Text::StatusPrefix, isChinese());
    line += message.toStdString();
    if (line.size() > kStatusBytes - 1) line.resize(kStatusBytes - 1);
    return QString::fromStdString(line);
}

void MainWindow::setStatus(const QString& message) { m_statusLine->setText(statusText(message)); }
void MainWindow::setStatus(Text id) { setStatus(text(id)); }

// ---- the configuration on the pages -------------------------------------------

void MainWindow::showConfig() {
    m_basic->load(m_config);
    m_port2Enabled = m_config.current()->port(0).portEnabled();
    m_port2Switch->setChecked(m_port2Enabled);
    m_dualTabs->setVisible(m_port2Enabled);
    m_singleTabs->setVisible(!m_port2Enabled);
    m_singlePage->load(m_config);
    if (m_port2Enabled || m_dual.port1)
        for (pages::PortPage* page : {dualPages().port2, dualPages().port1}) page->load(m_config);
}

std::optional<QString> MainWindow::saveIntoConfig() {
    proto::ModuleConfig work = m_config;
    if (auto refusal = m_basic->save(work)) return refusal;
    if (m_port2Enabled) {
        for (pages::PortPage* page : {dualPages().port2, dualPages().port1})
            if (auto refusal = page->save(work)) return refusal;
    } else if (auto refusal = m_singlePage->save(work)) {
        return refusal;
    }
    m_config = std::move(work);
    return std::nullopt;
}

void MainWindow::onPort2SwitchClicked() {
    const bool on = m_port2Switch->isChecked();
    // The pages being hidden are saved first; when one refuses, the switch
    // stays where it was and nothing is lost.
    proto::ModuleConfig work = m_config;
    std::optional<QString> refusal;
    if (on)
        refusal = m_singlePage->save(work);
    else if (!(refusal = dualPages().port2->save(work)))
        refusal = dualPages().port1->save(work);
    if (refusal) {
        m_port2Switch->setChecked(!on);
        tell(this, *refusal);
        return;
    }
    work.current()->port(0).setPortEnabled(on);
    m_config = std::move(work);
    m_port2Enabled = on;

    if (on) {
        m_dualTabs->show();
        m_singleTabs->hide();
        dualPages().port2->load(m_config);
        dualPages().port1->load(m_config);
    } else {
        m_singlePage->load(m_config);
        m_dualTabs->hide();
        m_singleTabs->show();
    }
}

// ---- files --------------------------------------------------------------------

void MainWindow::onSaveClicked() {
    setStatus(QString());
    if (auto refusal = saveIntoConfig()) {
        tell(this, *refusal);
        return;
    }
    const QString chosen = UiServices::instance().saveFileName(this, kCfgFilterName, kCfgPattern);
    if (chosen.isEmpty()) return;
    // The question names the file really written ("a.txt" is saved as "a.txt.cfg").
    const QString target = cfgFileNameFor(chosen);
    if (QFileInfo::exists(target) && !ask(this, text(Text::SaveReplace).arg(QDir::toNativeSeparators(target)))) return;
    // A file that cannot be opened is reported like any other failure: the
    // operator must know that nothing was saved.
    switch (saveCfgFile(target, m_config)) {
        case CfgStatus::Ok: tell(this, text(Text::SaveOk)); break;
        case CfgStatus::OpenFailed: tell(this, text(Text::SaveOpenFailed)); break;
        default: tell(this, text(Text::SaveWriteFailed)); break;
    }
}

void MainWindow::onLoadClicked() {
    const QString path = UiServices::instance().openFileName(this, kCfgFilterName, kCfgPattern);
    if (path.isEmpty()) return;
    proto::ModuleConfig loaded;
    switch (loadCfgFile(path, &loaded)) {
        case CfgStatus::Ok: break;
        case CfgStatus::TooShort: tell(this, text(Text::LoadTooShort).arg(proto::DeviceConfig::size())); return;
        default:  // the file could not be opened or read
            tell(this, text(Text::LoadReadFailed));
            return;
    }
    m_config = std::move(loaded);
    showConfig();
    tell(this, text(Text::LoadOk));
}

// ---- keys and the About box -------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Enter must not end the program: the default action would close the
    // window and throw away what was typed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);  // Escape closes, as the close box does
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(m_aboutAction);
    menu.exec(e->globalPos());
}

void MainWindow::showAbout() {
    dialogs::AboutDialog about(this);
    about.exec();
}

}  // namespace orb::gui
