#include "gui/module_filter_model.h"

#include <QLocale>
#include <cctype>
#include <optional>

#include "gui/module_list_model.h"
#include "protocol/ipv4.h"

namespace orb::gui {
namespace {

// Text that could be part of a MAC written any usual way: hex digits and
// the separators ":" and "-". Its digits, upper case; empty otherwise.
QString macDigitsOf(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c == u':' || c == u'-') continue;
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode())) return {};
        digits += c.toUpper();
    }
    return digits;
}

std::optional<std::uint32_t> ipValue(const QString& text) {
    const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(text.toStdString());
    if (!ip) return std::nullopt;
    return proto::Ipv4Value(*ip);
}

// Versions are decimal numbers ("16", "1.0" for the legacy modules).
std::optional<double> versionValue(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// Numbers first, in their order; what is no number after them, by its text.
template <class T>
bool numberLess(const std::optional<T>& a, const std::optional<T>& b, const QString& ta, const QString& tb) {
    if (a && b) return *a < *b;
    if (a || b) return a.has_value();
    return ta < tb;
}

// The host's order of names; the C locale's would only compare code points
// (upper case before lower, "10" before "9").
QLocale collationLocale() {
    const QLocale host;
    return host.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : host;
}

}  // namespace

ModuleFilterModel::ModuleFilterModel(QObject* parent) : QSortFilterProxyModel(parent), m_collator(collationLocale()) {
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(true);  // "Line 9" before "Line 10"
}

void ModuleFilterModel::setFilterText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == m_text) return;
    m_text = trimmed;
    m_macDigits = macDigitsOf(trimmed);
    invalidateFilter();
}

bool ModuleFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (m_text.isEmpty()) return true;
    const auto* rows = static_cast<const ModuleListModel*>(sourceModel());
    using C = ModuleListModel::Column;
    for (int column : {C::Name, C::Ip, C::Mac})
        if (rows->shown(sourceRow, column).contains(m_text, Qt::CaseInsensitive)) return true;
    if (m_macDigits.isEmpty()) return false;
    return rows->macDigits(sourceRow).contains(m_macDigits);
}

bool ModuleFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* rows = static_cast<const ModuleListModel*>(sourceModel());
    const QString& a = rows->shown(left.row(), left.column());
    const QString& b = rows->shown(right.row(), right.column());
    switch (left.column()) {
        case ModuleListModel::Ip: return numberLess(ipValue(a), ipValue(b), a, b);
        case ModuleListModel::Version: return numberLess(versionValue(a), versionValue(b), a, b);
        case ModuleListModel::Name: return m_collator.compare(a, b) < 0;
        default: return a < b;
    }
}

}  // namespace orb::gui
