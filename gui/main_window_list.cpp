// The main window's module list: the filter above it, the sorting proxy
// between the rows and the view, the list's context menu ("Apply to
// Selected…", "Export List…") and the marks on modules whose address gets in
// the way. Everything that acts on a module takes the model's row, mapped
// from the view by the list itself.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>

#include "base/files.h"
#include "config/search_csv.h"
#include "gui/main_window.h"
#include "gui/module_filter_model.h"
#include "gui/module_list_model.h"
#include "gui/module_marks.h"
#include "gui/ui_services.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/diagnosis_line.h"
#include "gui/widgets/module_list_view.h"

namespace orb::gui {
namespace {

const QString kCsvPattern = QStringLiteral("*.csv");

}  // namespace

void MainWindow::buildModuleList(const layout::DialogUnits& units) {
    using layout::Main;
    m_listGroup = new QGroupBox(text(Text::ModuleListGroup), this);
    m_listGroup->setFocusPolicy(Qt::NoFocus);
    units.place(m_listGroup, Main::ModuleListGroup);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("Filter"));
    m_filter->setPlaceholderText(text(Text::Filter));
    // A fixed name in both languages, as scripts find the field.
    m_filter->setAccessibleName(QStringLiteral("Filter"));
    // The clear button comes after the first frame, or with the first text
    // if that is sooner: its icon is looked up in the icon theme, which cost
    // the first frame 20 to 60 ms, and an empty field does not show it.
    connect(m_filter, &QLineEdit::textChanged, this, &MainWindow::finishAfterFirstFrame);
    units.place(m_filter, Main::ModuleFilter);

    m_modules = new ModuleListModel(this);
    m_shown = new ModuleFilterModel(this);
    m_shown->setSourceModel(m_modules);
    m_moduleList = new widgets::ModuleListView(this);
    m_moduleList->setObjectName(QStringLiteral("ModuleList"));
    m_moduleList->setModel(m_shown);
    std::vector<int> widths;
    for (int c = 0; c < ModuleListModel::ColumnCount; ++c) widths.push_back(ModuleListModel::columnWidth(c));
    m_moduleList->setDesignedWidths(std::move(widths));
    units.place(m_moduleList, Main::ModuleList);
    widgets::nameField(m_moduleList, m_listGroup->title());
    m_diagnosisLine = new widgets::DiagnosisLine(m_moduleList, this);

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("ModuleListMenu"));
    m_applyAction = m_listMenu->addAction(text(Text::ApplyToSelected));
    m_applyAction->setObjectName(QStringLiteral("ApplyToSelected"));
    m_exportAction = m_listMenu->addAction(text(Text::ExportList));
    m_exportAction->setObjectName(QStringLiteral("ExportList"));
    m_moduleList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_moduleList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_listMenu->popup(m_moduleList->viewport()->mapToGlobal(at)); });
    connect(m_applyAction, &QAction::triggered, this, [this] {
        emit applyToSelectedRequested(m_moduleList->selectedRows());
        openApplyDialog();
    });
    connect(m_exportAction, &QAction::triggered, this, &MainWindow::onExportListTriggered);
    updateListActions();

    connect(m_filter, &QLineEdit::textChanged, m_shown, &ModuleFilterModel::setFilterText);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_shown, signal, this, &MainWindow::showListCount);
    connect(m_shown, &QAbstractItemModel::modelReset, this, &MainWindow::showListCount);
    connect(m_shown, &QAbstractItemModel::layoutChanged, this, &MainWindow::showListCount);
    connect(m_filter, &QLineEdit::textChanged, this, &MainWindow::showListCount);
    connect(m_moduleList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateListActions);
    connect(m_moduleList, &widgets::ModuleListView::rowDoubleClicked, this, &MainWindow::onModuleDoubleClicked);
}

// "N of M" while a filter is on; the list's own caption otherwise.
void MainWindow::showListCount() {
    const QString caption = m_shown->filtering()
                                ? text(Text::ListShown).arg(m_shown->rowCount()).arg(m_modules->rowCount())
                                : text(Text::ModuleListGroup);
    if (m_listGroup->title() != caption) m_listGroup->setTitle(caption);
}

void MainWindow::updateListActions() { m_applyAction->setEnabled(!m_moduleList->selectedRows().empty()); }

// The rows shown, in the order shown, with the command line's CSV columns.
void MainWindow::onExportListTriggered() {
    const QString target = UiServices::instance().saveFileName(this, text(Text::CsvFiles), kCsvPattern);
    if (target.isEmpty()) return;
    if (QFileInfo::exists(target) && !ask(this, text(Text::SaveReplace).arg(QDir::toNativeSeparators(target)))) return;
    std::vector<proto::SearchRow> rows;
    for (int row : m_moduleList->shownRows()) rows.push_back(m_modules->row(row));
    const orb::Status saved = base::WriteFileAtomically(target.toStdString(), config::SearchCsv(rows));
    if (saved.ok())
        tell(this, text(Text::ExportOk).arg(QDir::toNativeSeparators(target)));
    else
        tell(this, text(Text::ExportFailed).arg(QString::fromStdString(saved.error().message)));
}

}  // namespace orb::gui
