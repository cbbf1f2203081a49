// The device list as the operator sees it: columns with headings, grid
// lines, whole rows selected (one by a click, more with Ctrl or Shift), the
// selection marked while the focus is in the editors, and headings that sort.
// Rows are the model's rows: when the list shows a proxy (filtered, sorted),
// every row the view hands out or takes is mapped through it.
#pragma once

#include <QTableView>
#include <vector>

namespace orb::gui::widgets {

class ModuleListView : public QTableView {
    Q_OBJECT
public:
    explicit ModuleListView(QWidget* parent = nullptr);

    int selectedRow() const;                                // the one selected row; -1 when none or several
    std::vector<int> selectedRows() const;                  // in the order shown
    std::vector<int> shownRows() const;                     // every row shown, in the order shown
    void selectRowAt(int row);                              // -1 (or a row filtered out) clears the selection
    int sourceRow(const QModelIndex& shown) const;          // -1 for an invalid index
    QModelIndex shownIndex(int row, int column = 0) const;  // invalid when not shown

    // The columns' widths as designed. While they fit they are kept; a
    // narrower list (a vertical scroll bar) takes the difference from the
    // first column, whose text is then elided; a wider one shares the room
    // out in the same proportions. Never a horizontal scroll bar for that.
    void setDesignedWidths(std::vector<int> widths);
    // A cell's tooltip: its full text first when the column cuts it, then
    // whatever the model says of it.
    QString toolTipAt(const QModelIndex& shown) const;

signals:
    // A left double-click; row -1 when it hit no row.
    void rowDoubleClicked(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void fitColumns();
    std::vector<int> m_designed;
    bool m_fitting = false;
};

}  // namespace orb::gui::widgets
