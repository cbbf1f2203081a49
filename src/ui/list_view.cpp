/*
 * Sets up a table widget as a read-only report list and wraps it in row and cell calls.
 * InsertColumn records each column's alignment in align_, and MakeCell applies it to the cells
 * made later, so columns should be inserted before rows are appended. Selection queries read the
 * selection model directly, and a left double-click is turned into rowDoubleClicked.
 */
#include "ui/list_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>

namespace orb::ui {

ListReportCtrl::ListReportCtrl(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    // Tab moves on to the next control of the window instead of walking through the cells.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(8);

    // The chosen row stays marked when the focus moves to the editors.
    QPalette p = palette();
    // Copies the active highlight colours into the inactive group, which is used while the window
    // is not the active one.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    setPalette(p);
}

// align_ must gain its entry at the same clamped index as the table, or later cells would take a
// neighbour's alignment. With 3 columns, index 9 becomes 3.
int ListReportCtrl::InsertColumn(int index, const QString& heading, int widthPx, Qt::Alignment align) {
    index = std::clamp(index, 0, columnCount());
    insertColumn(index);
    align_.insert(align_.begin() + index, align);
    auto* head = new QTableWidgetItem(heading);
    head->setTextAlignment(align);
    setHorizontalHeaderItem(index, head);
    setColumnWidth(index, widthPx);
    return index;
}

// Leaving out ItemIsEditable keeps the cell read-only. A column without an entry in align_ is
// left-aligned.
QTableWidgetItem* ListReportCtrl::MakeCell(int column, const QString& text) const {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const auto a = column < static_cast<int>(align_.size()) ? align_[column] : Qt::AlignLeft;
    item->setTextAlignment(a | Qt::AlignVCenter);
    return item;
}

int ListReportCtrl::AppendRow(const QStringList& texts) {
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c)
        setItem(row, c, MakeCell(c, c < texts.size() ? texts[c] : QString()));
    return row;
}

// Sorting is switched off first because a sorted table moves a row as soon as its sort cell is
// set, and the remaining cells would then land in another row. The old sorting state is put back
// last.
void ListReportCtrl::AppendRows(const std::vector<QStringList>& rows) {
    if (rows.empty()) return;
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    setUpdatesEnabled(false);
    int row = rowCount();
    setRowCount(row + static_cast<int>(rows.size()));
    for (const auto& texts : rows) {
        for (int c = 0; c < columnCount(); ++c)
            setItem(row, c, MakeCell(c, c < texts.size() ? texts[c] : QString()));
        ++row;
    }
    setUpdatesEnabled(true);
    setSortingEnabled(sorting);
}

// Creates the cell when the position has none yet; false means the position is outside the table.
bool ListReportCtrl::SetCellText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    if (auto* it = item(row, column))
        it->setText(text);
    else
        setItem(row, column, MakeCell(column, text));
    return true;
}

QString ListReportCtrl::CellText(int row, int column) const {
    const auto* it = (row >= 0 && column >= 0) ? item(row, column) : nullptr;
    return it ? it->text() : QString();
}

// Dropping the rows instead of calling clear() keeps the columns and their headings.
void ListReportCtrl::DeleteAllItems() {
    clearSelection();
    setRowCount(0);
}

int ListReportCtrl::SelectedCount() const {
    return selectionModel() ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

// Takes the smallest match because selectedRows promises no order. With rows 2 and 5 selected, -1
// gives 2, 2 gives 5 and 5 gives -1.
int ListReportCtrl::NextSelected(int after) const {
    if (!selectionModel()) return -1;
    int best = -1;
    for (const auto& index : selectionModel()->selectedRows())
        if (index.row() > after && (best < 0 || index.row() < best)) best = index.row();
    return best;
}

void ListReportCtrl::SelectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        clearSelection();
        return;
    }
    selectRow(row);
}

// The base class handles the event first, so the selection is up to date when the signal goes out.
void ListReportCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableWidget::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const QModelIndex hit = indexAt(e->position().toPoint());
    emit rowDoubleClicked(hit.isValid() ? hit.row() : -1);
}

}  // namespace orb::ui
