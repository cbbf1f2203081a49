// The module list as the operator narrows and orders it: between the rows
// model and the view. A row stays while its name, IP or MAC contains the
// filter text (any letter case; a MAC typed with ":", "-" or no separators);
// a column sorts by its meaning: addresses and versions as numbers, names
// in the locale's order. Rows of the view are mapped to the model's rows
// (mapToSource) before anything acts on a module.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

namespace orb::gui {

class ModuleFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ModuleFilterModel(QObject* parent = nullptr);

    void setFilterText(const QString& text);
    const QString& filterText() const { return m_text; }
    bool filtering() const { return !m_text.isEmpty(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString m_text;       // trimmed
    QString m_macDigits;  // the text's hex digits when it could be part of a MAC, else empty
    QCollator m_collator;
};

}  // namespace orb::gui
