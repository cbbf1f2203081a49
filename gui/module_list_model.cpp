#include "gui/module_list_model.h"

#include <array>

#include "config/text_codec.h"
#include "gui/texts.h"
#include "protocol/mac.h"

namespace orb::gui {
namespace {

constexpr std::array<Text, ModuleListModel::ColumnCount> kHeadings{Text::ColumnName, Text::ColumnIp, Text::ColumnMac,
                                                                   Text::ColumnVersion};
constexpr std::array<int, ModuleListModel::ColumnCount> kWidths{66, 110, 140, 40};

QString moduleText(const std::string& bytes) { return QString::fromStdString(config::DecodeModuleText(bytes)); }

}  // namespace

ModuleListModel::ModuleListModel(QObject* parent) : QAbstractTableModel(parent) {}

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
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return cellText(m_rows[static_cast<std::size_t>(index.row())], index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter | Qt::AlignVCenter);
    return {};
}

QVariant ModuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return text(kHeadings[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void ModuleListModel::append(std::vector<proto::SearchRow> rows) {
    if (rows.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (proto::SearchRow& r : rows) m_rows.push_back(std::move(r));
    endInsertRows();
}

void ModuleListModel::clear() {
    if (m_rows.empty()) return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

const proto::SearchRow& ModuleListModel::row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }

proto::Mac moduleMac(const proto::SearchRow& row) {
    // The list cell held at most 19 characters of the MAC text.
    return proto::MacFromRowText(std::string_view(row.mac).substr(0, 19));
}

bool isLegacy(const proto::SearchRow& row) {
    return proto::IsLegacyVersion(std::string_view(row.version).substr(0, 4));
}

}  // namespace orb::gui
