// The modules a search found, as a table model: one search row per module in
// the order the answers came, four columns (name, IP, MAC, version). The
// selected module is a row value, never text read back from cells.
#pragma once

#include <QAbstractTableModel>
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

    // A cell as shown: names and addresses as the module sent them, decoded
    // from the modules' Chinese code page.
    static QString cellText(const proto::SearchRow& row, int column);
    // The column widths of the list, in pixels.
    static int columnWidth(int column);

private:
    std::vector<proto::SearchRow> m_rows;
};

// The module a row names, as the operations address it.
proto::Mac moduleMac(const proto::SearchRow& row);
// Only the version text "1.0" marks a legacy module.
bool isLegacy(const proto::SearchRow& row);

}  // namespace orb::gui
