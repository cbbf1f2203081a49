// The report-style list view (device list): columns with headings, grid
// lines, full-row single selection that stays visible without the focus.
// Rows are addressed by index, cells by (row, column) as in a list control.
#pragma once

#include <QStringList>
#include <QTableWidget>
#include <vector>

namespace orb::ui {

class ListReportCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit ListReportCtrl(QWidget* parent = nullptr);

    // Inserts a column at index (clamped to the end); returns its index.
    int InsertColumn(int index, const QString& heading, int widthPx, Qt::Alignment align = Qt::AlignCenter);
    int ColumnCount() const { return columnCount(); }

    int ItemCount() const { return rowCount(); }
    // Appends a row whose cells are texts (missing cells empty); returns its index.
    int AppendRow(const QStringList& texts);
    // Appends many rows with one layout pass, for long lists.
    void AppendRows(const std::vector<QStringList>& rows);
    bool SetCellText(int row, int column, const QString& text);
    QString CellText(int row, int column) const;  // empty when out of range
    void DeleteAllItems();

    int SelectedCount() const;
    // First selected row after `after` (-1: from the start); -1 when none.
    int NextSelected(int after = -1) const;
    void SelectRow(int row);  // -1 clears the selection

signals:
    // A double-click; row -1 when it hit no row.
    void rowDoubleClicked(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QTableWidgetItem* MakeCell(int column, const QString& text) const;
    std::vector<Qt::Alignment> align_;
};

}  // namespace orb::ui
