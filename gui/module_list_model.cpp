/*
 * Keeps the modules found by a search as table rows for the view and the filter proxy. Three
 * vectors run in parallel, the raw rows, their display texts and their marks: append grows all
 * three together, clear empties them together, and setMarks keeps its vector at the row count, so
 * one index fits all. Texts are decoded once, on append, so that painting, filtering and sorting
 * read ready strings. Callers that act on a module take the raw row by this model's own index, not
 * the proxy's.
 */
#include "gui/module_list_model.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <array>

#include "config/text_codec.h"
#include "gui/texts.h"
#include "protocol/mac.h"

namespace orb::gui {
namespace {

// Indexed by column number, as the widths below are, so both must keep the order of the Column
// values.
constexpr std::array<Text, ModuleListModel::ColumnCount> kHeadings{Text::ColumnName, Text::ColumnIp, Text::ColumnMac,
                                                                   Text::ColumnVersion};
constexpr std::array<int, ModuleListModel::ColumnCount> kWidths{66, 110, 140, 40};

QString moduleText(const std::string& bytes) { return QString::fromStdString(config::DecodeModuleText(bytes)); }

}  // namespace

ModuleListModel::ModuleListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A flat table: a valid parent is a cell, and cells have no children.
int ModuleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ModuleListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString ModuleListModel::cellText(const proto::SearchRow& row, int column) {
    switch (column) {
        case Name: return moduleText(row.name);
        case Ip: return moduleText(row.ip);
        case Mac: return QString::fromStdString(row.mac);
        case Version: return QString::fromStdString(row.version);
        default: return {};
    }
}

int ModuleListModel::columnWidth(int column) { return kWidths.at(static_cast<std::size_t>(column)); }

QVariant ModuleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
    const auto at = static_cast<std::size_t>(index.row());
    switch (role) {
        case Qt::DisplayRole: return m_shown[at].cells[static_cast<std::size_t>(index.column())];
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignCenter | Qt::AlignVCenter);
        case Qt::ToolTipRole: {
            // The adapter first, on a line of its own; the mark after a blank line.
            const std::string& adapter = m_rows[at].adapter;
            QString tip = m_adapterShown && !adapter.empty()
                              ? text(Text::RowAdapter).arg(QString::fromStdString(adapter))
                              : QString();
            if (!m_marks[at].isEmpty()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) + m_marks[at];
            // An empty variant rather than an empty string: the cell then has no tooltip at all.
            if (tip.isEmpty()) return {};
            return tip;
        }
        case Qt::DecorationRole:
            // The icon stands in the IP column only, while the tooltip with the mark's text
            // answers on every column of the row.
            if (index.column() == Ip && !m_marks[at].isEmpty())
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            return {};
        default: return {};
    }
}

const QString& ModuleListModel::shown(int index, int column) const {
    return m_shown.at(static_cast<std::size_t>(index)).cells.at(static_cast<std::size_t>(column));
}

const QString& ModuleListModel::macDigits(int index) const {
    return m_shown.at(static_cast<std::size_t>(index)).macDigits;
}

// A list of the wrong length counts as no marks: with three rows, an empty list becomes three
// empty strings, which is how the window clears them. Unchanged marks emit nothing, so the view is
// not repainted for them.
void ModuleListModel::setMarks(std::vector<QString> marks) {
    if (marks.size() != m_rows.size()) marks.assign(m_rows.size(), QString());
    if (marks == m_marks) return;
    m_marks = std::move(marks);
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void ModuleListModel::setAdapterShown(bool shown) {
    if (shown == m_adapterShown) return;
    m_adapterShown = shown;
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ToolTipRole});
}

const QString& ModuleListModel::mark(int index) const { return m_marks.at(static_cast<std::size_t>(index)); }

QVariant ModuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return text(kHeadings[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void ModuleListModel::append(std::vector<proto::SearchRow> rows) {
    if (rows.empty()) return;
    const int first = rowCount();
    // The last index is inclusive: three rows added to four are announced as 4 to 6.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (proto::SearchRow& r : rows) {
        Shown s;
        // Must come before the move of the row below, which leaves its strings unspecified.
        for (int c = 0; c < ColumnCount; ++c) s.cells[static_cast<std::size_t>(c)] = cellText(r, c);
        // Separators drop out and letters go upper case, so "00:1a-2b" is kept as "001A2B", the
        // form the filter's own digits take.
        for (QChar ch : s.cells[Mac])
            if (ch.isLetterOrNumber()) s.macDigits += ch.toUpper();
        m_shown.push_back(std::move(s));
        // Unmarked until the next setMarks; the entry keeps the vectors equal in length.
        m_marks.emplace_back();
        m_rows.push_back(std::move(r));
    }
    endInsertRows();
}

void ModuleListModel::clear() {
    if (m_rows.empty()) return;
    beginResetModel();
    m_rows.clear();
    m_shown.clear();
    m_marks.clear();
    endResetModel();
}

// An index out of range throws, a negative one included, as the cast makes it huge. The reference
// holds only until the next append or clear.
const proto::SearchRow& ModuleListModel::row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }

proto::Mac moduleMac(const proto::SearchRow& row) {
    // The list cell held at most 19 characters of the MAC text.
    return proto::MacFromRowText(std::string_view(row.mac).substr(0, 19));
}

bool isLegacy(const proto::SearchRow& row) {
    // Only the first four characters count, so "10.25" is judged as "10.2"; a shorter text is
    // taken whole.
    return proto::IsLegacyVersion(std::string_view(row.version).substr(0, 4));
}

}  // namespace orb::gui
