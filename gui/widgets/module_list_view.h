// The device list as the operator sees it: columns with headings, grid
// lines, one whole row selected at a time, and the selection stays marked
// while the focus is in the editors.
#pragma once

#include <QTableView>

namespace orb::gui::widgets {

class ModuleListView : public QTableView {
    Q_OBJECT
public:
    explicit ModuleListView(QWidget* parent = nullptr);

    int selectedRow() const;    // -1 when none
    void selectRowAt(int row);  // -1 clears the selection

signals:
    // A left double-click; row -1 when it hit no row.
    void rowDoubleClicked(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

}  // namespace orb::gui::widgets
