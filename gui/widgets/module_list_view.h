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

signals:
    // A left double-click; row -1 when it hit no row.
    void rowDoubleClicked(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

}  // namespace orb::gui::widgets
