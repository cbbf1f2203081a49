/*
 * Shows a table whose model may be a proxy, and keeps view rows apart from source rows.
 * sourceRow() and shownIndex() map in the two directions, and the selection, row-list and
 * double-click code goes through them, so callers deal in source rows. Column widths start from
 * setDesignedWidths() and are worked out again by fitColumns() after the viewport resizes.
 * Tooltips are answered in viewportEvent() with the text from toolTipAt().
 */
#include "gui/widgets/module_list_view.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <numeric>

namespace orb::gui::widgets {

ModuleListView::ModuleListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(8);
    // Arrival order until a heading is clicked; a second click reverses.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Sorting begins from the header's indicator, so that must already stand at -1 here.
    setSortingEnabled(true);

    // The inactive selection colours are made equal to the active ones, so selected rows keep
    // their look when the list is drawn as inactive.
    QPalette p = palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    setPalette(p);
}

int ModuleListView::sourceRow(const QModelIndex& shown) const {
    if (!shown.isValid()) return -1;
    // One proxy layer is undone; with proxies stacked, the row is that of the outer proxy's source
    // model.
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model())) return proxy->mapToSource(shown).row();
    return shown.row();
}

QModelIndex ModuleListView::shownIndex(int row, int column) const {
    if (!model() || row < 0) return {};
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model())) {
        const QAbstractItemModel* source = proxy->sourceModel();
        // Checked against the source model, since a filtering proxy can have fewer rows than the
        // number asked for.
        if (!source || row >= source->rowCount()) return {};
        return proxy->mapFromSource(source->index(row, column));
    }
    return row < model()->rowCount() ? model()->index(row, column) : QModelIndex();
}

std::vector<int> ModuleListView::selectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    QModelIndexList shown = selectionModel()->selectedRows();
    // The selection model promises no order, so the rows are sorted by view position before they
    // are mapped.
    std::sort(shown.begin(), shown.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : shown) rows.push_back(sourceRow(index));
    return rows;
}

int ModuleListView::selectedRow() const {
    const std::vector<int> rows = selectedRows();
    return rows.size() == 1 ? rows.front() : -1;
}

std::vector<int> ModuleListView::shownRows() const {
    std::vector<int> rows;
    if (!model()) return rows;
    const int count = model()->rowCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) rows.push_back(sourceRow(model()->index(r, 0)));
    return rows;
}

void ModuleListView::selectRowAt(int row) {
    const QModelIndex shown = shownIndex(row);
    if (!shown.isValid()) {
        clearSelection();
        return;
    }
    // selectRow() takes a view row, so the mapped index is used here, not the argument.
    selectRow(shown.row());
}

void ModuleListView::setDesignedWidths(std::vector<int> widths) {
    m_designed = std::move(widths);
    for (std::size_t c = 0; c < m_designed.size(); ++c) setColumnWidth(static_cast<int>(c), m_designed[c]);
}

// Widths are worked out from the designed ones, not the current ones, so repeated resizes do not
// add up. Designed widths of 100, 50, 50 in a room of 180 become 80, 50, 50; in 300 they become
// 150, 75, 75. The division rounds down, so widened columns do not exceed the room. The first
// column does not shrink below the header's minimum.
void ModuleListView::fitColumns() {
    if (m_designed.empty() || m_fitting) return;
    m_fitting = true;  // a width set here may show or hide a scroll bar, which resizes the viewport again
    const int room = viewport()->width();
    const int designed = std::accumulate(m_designed.begin(), m_designed.end(), 0);
    for (std::size_t c = 0; c < m_designed.size(); ++c) {
        int width = m_designed[c];
        if (room < designed && c == 0)
            width = std::max(horizontalHeader()->minimumSectionSize(), width - (designed - room));
        else if (room > designed)
            width = static_cast<int>(static_cast<long long>(width) * room / designed);
        setColumnWidth(static_cast<int>(c), width);
    }
    m_fitting = false;
}

QString ModuleListView::toolTipAt(const QModelIndex& shown) const {
    if (!shown.isValid()) return {};
    const QString full = shown.data(Qt::DisplayRole).toString();
    const QString own = shown.data(Qt::ToolTipRole).toString();
    // The delegate's text margins on each side, as the style draws them.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int needed = fontMetrics().horizontalAdvance(full) + 2 * margin;
    if (!shown.data(Qt::DecorationRole).isNull()) needed += iconSize().width() + 2 * margin;
    if (full.isEmpty() || needed <= columnWidth(shown.column())) return own;
    return own.isEmpty() ? full : full + QStringLiteral("\n\n") + own;
}

bool ModuleListView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Resize) {
        const bool handled = QTableView::viewportEvent(e);
        fitColumns();
        return handled;
    }
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = toolTipAt(indexAt(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(indexAt(help->pos())));
        // Taken as handled even without a tip, or the base class would answer with the bare
        // ToolTipRole text.
        return true;
    }
    return QTableView::viewportEvent(e);
}

void ModuleListView::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton) return;
    // A double-click below the last row gives an invalid index, which sourceRow() turns into -1.
    emit rowDoubleClicked(sourceRow(indexAt(e->position().toPoint())));
}

}  // namespace orb::gui::widgets
