// The modules a search found, as a table model: one search row per module in
// the order the answers came, four columns (name, IP, MAC, version). The
// selected module is a row value, never text read back from cells. A row may
// carry a mark (an address problem): an icon on its IP cell and a tooltip
// that says what to do. After a search of several adapters the tooltip also
// names the adapter the row was heard on.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

#include "protocol/search_answer.h"

namespace orb::gui {

class ModuleListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Ip, Mac, Version, ColumnCount };

    explicit ModuleListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(std::vector<proto::SearchRow> rows);  // one insertion for a whole batch
    void clear();
    const proto::SearchRow& row(int index) const;  // 0 <= index < rowCount()
    const std::vector<proto::SearchRow>& rows() const { return m_rows; }
    // The cell as shown (decoded once, when the row came).
    const QString& shown(int index, int column) const;
    // The MAC's hexadecimal digits without separators, upper case: what a
    // filter typed with other separators or none is matched against.
    const QString& macDigits(int index) const;

    // One tooltip per row, empty for an unmarked row; a list of another
    // length clears every mark.
    void setMarks(std::vector<QString> marks);
    const QString& mark(int index) const;
    // Whether each row's tooltip names its adapter (the rows came from
    // several adapters); off, the tooltip is the mark alone.
    void setAdapterShown(bool shown);
    bool adapterShown() const { return m_adapterShown; }

    // A cell as shown: names and addresses as the module sent them, decoded
    // from the modules' Chinese code page.
    static QString cellText(const proto::SearchRow& row, int column);
    // The column widths of the list, in pixels.
    static int columnWidth(int column);

private:
    struct Shown {
        std::array<QString, ColumnCount> cells;
        QString macDigits;
    };
    std::vector<proto::SearchRow> m_rows;
    std::vector<Shown> m_shown;
    std::vector<QString> m_marks;
    bool m_adapterShown = false;
};

// The module a row names, as the operations address it.
proto::Mac moduleMac(const proto::SearchRow& row);
// Only the version text "1.0" marks a legacy module.
bool isLegacy(const proto::SearchRow& row);

}  // namespace orb::gui
