#include "gui/layout.h"

#include <QFontMetrics>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>
#include <utility>

namespace orb::gui::layout {
namespace {

// Rounded a * b / c, as the host platform maps dialog units.
int mulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

template <class Item, std::size_t N>
constexpr bool inEnumOrder(const std::array<std::pair<Item, Rect>, N>& table) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(table[i].first) != i) return false;
    return N == static_cast<std::size_t>(Item::Count_);
}

// A "(?)" help label beside a row of the port page.
constexpr Rect portHelp(int y) { return {153, y, 12, 8}; }

using M = Main;
// The filter takes the top of the list's first rectangle (13, 37, 205, 98).
constexpr std::array<std::pair<Main, Rect>, static_cast<std::size_t>(Main::Count_)> kMain{{
    {M::AdapterLabel, {14, 9, 30, 8}},
    {M::AdapterSelector, {47, 7, 134, 84}},
    {M::RefreshAdapters, {184, 7, 36, 12}},
    {M::ModuleListGroup, {10, 25, 212, 115}},
    {M::ModuleFilter, {13, 37, 205, 12}},
    {M::ModuleList, {13, 51, 205, 84}},
    {M::Search, {10, 145, 212, 22}},
    {M::Reset, {10, 172, 57, 20}},
    {M::LoadConfig, {83, 172, 64, 21}},
    {M::SaveConfig, {161, 172, 61, 21}},
    {M::BasicGroup, {10, 198, 213, 118}},
    {M::NameLabel, {14, 213, 31, 8}},
    {M::Name, {64, 210, 104, 14}},
    {M::DhcpLabel, {16, 229, 24, 8}},
    {M::Dhcp, {64, 229, 31, 10}},
    {M::IpLabel, {14, 247, 32, 8}},
    {M::Ip, {64, 242, 104, 15}},
    {M::MaskLabel, {14, 265, 38, 8}},
    {M::Mask, {64, 261, 104, 15}},
    {M::GatewayLabel, {14, 283, 32, 8}},
    {M::Gateway, {64, 280, 104, 15}},
    {M::SerialNegoLabel, {14, 302, 53, 8}},
    {M::SerialNego, {69, 301, 47, 10}},
    {M::NameHelp, {179, 213, 13, 8}},
    {M::DhcpHelp, {179, 229, 13, 8}},
    {M::IpHelp, {179, 245, 13, 8}},
    {M::MaskHelp, {179, 264, 13, 8}},
    {M::GatewayHelp, {179, 283, 13, 8}},
    {M::SerialNegoHelp, {179, 301, 13, 8}},
    {M::Port2Switch, {239, 7, 46, 10}},
    {M::PortTabs, {239, 17, 185, 271}},
    {M::SetAll, {238, 294, 187, 23}},
    {M::StatusGroup, {10, 318, 415, 22}},
    {M::StatusLine, {13, 326, 406, 10}},
}};
static_assert(inEnumOrder(kMain));

using P = Port;
constexpr std::array<std::pair<Port, Rect>, static_cast<std::size_t>(Port::Count_)> kPort{{
    {P::ModeLabel, {12, 20, 41, 8}},
    {P::Mode, {61, 18, 59, 67}},
    {P::ModeHelp, portHelp(20)},
    {P::LocalPortLabel, {12, 38, 48, 8}},
    // Wider than the first layout so the captions are not cut in this font;
    // they still end before the next control.
    {P::Random, {61, 38, 38, 8}},
    {P::LocalPort, {99, 36, 35, 12}},
    {P::LocalPortHelp, portHelp(38)},
    {P::DestTypeLabel, {12, 53, 47, 8}},
    {P::DestType, {61, 51, 48, 43}},
    {P::DestTypeHelp, portHelp(53)},
    {P::DestIpLabel, {12, 68, 50, 8}},
    {P::DestIp, {61, 67, 88, 12}},
    {P::DestIpHelp, portHelp(68)},
    // The domain row takes the place of the IP row.
    {P::DomainLabel, {12, 69, 30, 8}},
    {P::Domain, {61, 68, 88, 12}},
    {P::DomainHelp, portHelp(69)},
    {P::DestPortLabel, {12, 85, 45, 8}},
    {P::DestPort, {61, 83, 38, 12}},
    {P::DestPortHelp, portHelp(85)},
    {P::BaudLabel, {12, 101, 45, 8}},
    {P::Baud, {61, 99, 50, 67}},
    {P::BaudHelp, portHelp(101)},
    {P::DataBitsLabel, {12, 117, 46, 8}},
    {P::DataBits, {61, 115, 50, 54}},
    {P::DataBitsHelp, portHelp(117)},
    {P::StopBitsLabel, {12, 132, 48, 8}},
    {P::StopBits, {61, 131, 50, 48}},
    {P::StopBitsHelp, portHelp(132)},
    {P::ParityLabel, {12, 149, 46, 8}},
    {P::Parity, {61, 147, 50, 54}},
    {P::ParityHelp, portHelp(149)},
    {P::LinkLossLabel, {12, 164, 48, 8}},
    {P::CloseConnection, {61, 164, 69, 8}},
    {P::LinkLossHelp, portHelp(164)},
    {P::PackLengthLabel, {12, 181, 55, 8}},
    {P::PackLength, {68, 179, 35, 12}},
    {P::PackLengthUnit, {104, 181, 41, 8}},
    {P::PackLengthHelp, portHelp(181)},
    {P::PackTimeoutLabel, {12, 198, 55, 8}},
    {P::PackTimeout, {68, 196, 35, 12}},
    {P::PackTimeoutUnit, {112, 197, 22, 8}},
    {P::PackTimeoutHelp, portHelp(198)},
    {P::ReconnectLabel, {12, 214, 53, 8}},
    {P::ClearBuffer, {68, 214, 84, 8}},
    {P::ClearBufferHelp, portHelp(214)},
    {P::RetryLabel, {12, 230, 52, 8}},
    {P::Retry, {68, 228, 35, 12}},
    {P::RetryHelp, portHelp(230)},
}};
static_assert(inEnumOrder(kPort));

constexpr std::array<std::pair<About, Rect>, static_cast<std::size_t>(About::Count_)> kAbout{{
    {About::Icon, {11, 17, 21, 20}},
    {About::Version, {40, 10, 119, 8}},
    {About::Ok, {178, 7, 50, 14}},
}};
static_assert(inEnumOrder(kAbout));

}  // namespace

QFont windowFont(int pointSize) {
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPointSize(pointSize);
    // The font's own hints, as the host platform draws it. The light hinting
    // many desktops default to runs the auto-hinter instead, and its first
    // Chinese caption makes it measure some two hundred Chinese glyphs for
    // its alignment zones: about 2 MiB of the font file read in at start-up.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_avgWidth = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    m_lineHeight = fm.height();
}

QRect DialogUnits::toPixels(const Rect& r) const {
    const int left = mulDiv(r.x, m_avgWidth, 4), right = mulDiv(r.x + r.w, m_avgWidth, 4);
    const int top = mulDiv(r.y, m_lineHeight, 8), bottom = mulDiv(r.y + r.h, m_lineHeight, 8);
    return QRect(left, top, right - left, bottom - top);
}

void DialogUnits::place(QWidget* w, const Rect& r, bool dropDown) const {
    QRect px = toPixels(r);
    if (dropDown) px.setHeight(std::min(px.height(), w->sizeHint().height()));
    w->setGeometry(px);
}

namespace {
const char* const kItemProperty = "orbMainItem";
const char* const kDropDownProperty = "orbDropDown";
}  // namespace

void DialogUnits::place(QWidget* w, Main item, bool dropDown) const {
    w->setProperty(kItemProperty, static_cast<int>(item));
    w->setProperty(kDropDownProperty, dropDown);
    place(w, rect(item), dropDown);
}

int DialogUnits::x(int du) const { return mulDiv(du, m_avgWidth, 4); }
int DialogUnits::y(int du) const { return mulDiv(du, m_lineHeight, 8); }

// ---- the main window made larger -----------------------------------------------

namespace {

// The parts of the main window that follow the extra room together.
enum class Part { Top, ListGroup, Filter, List, Below, Right, Status };

Part partOf(Main item) {
    switch (item) {
        case M::AdapterLabel:
        case M::AdapterSelector:
        case M::RefreshAdapters: return Part::Top;
        case M::ModuleListGroup: return Part::ListGroup;
        case M::ModuleFilter: return Part::Filter;
        case M::ModuleList: return Part::List;
        case M::Port2Switch:
        case M::PortTabs:
        case M::SetAll: return Part::Right;
        case M::StatusGroup:
        case M::StatusLine: return Part::Status;
        default: return Part::Below;  // the search buttons and the basic settings
    }
}

}  // namespace

// The column beside the list starts where the right-hand column started,
// less the gap between the two columns of the default layout.
int wideExtra(const DialogUnits& units) { return units.x(rect(M::SetAll).x) - units.x(rect(M::Search).x); }

QRect grownRect(Main item, const DialogUnits& units, QSize extra) {
    QRect r = units.toPixels(rect(item));
    const int dw = std::max(0, extra.width()), dh = std::max(0, extra.height());
    const bool wide = dw >= wideExtra(units);
    // In the wide arrangement the list's group reaches down to where the
    // basic settings' group ended, and the controls below the list rise to
    // the top of the list's group.
    const Rect group = rect(M::ModuleListGroup), basic = rect(M::BasicGroup), search = rect(M::Search);
    const int listWidth = wide ? dw - wideExtra(units) : dw;
    const int listHeight = wide ? dh + units.y(basic.y + basic.h) - units.y(group.y + group.h) : dh;
    switch (partOf(item)) {
        case Part::Top: break;
        case Part::ListGroup:
        case Part::List: r.adjust(0, 0, listWidth, listHeight); break;
        case Part::Filter: r.adjust(0, 0, listWidth, 0); break;
        case Part::Below:
            if (wide)
                r.translate(dw, units.y(group.y) - units.y(search.y));
            else
                r.translate(0, dh);
            break;
        case Part::Right: r.translate(dw, 0); break;
        case Part::Status: r.adjust(0, dh, dw, dh); break;
    }
    return r;
}

std::optional<Main> placedItem(const QWidget* w) {
    const QVariant item = w->property(kItemProperty);
    if (!item.isValid()) return std::nullopt;
    return static_cast<Main>(item.toInt());
}

void placeGrown(QWidget* window, const DialogUnits& units, QSize extra) {
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const std::optional<Main> item = placedItem(w);
        if (!item) continue;
        QRect r = grownRect(*item, units, extra);
        if (w->property(kDropDownProperty).toBool()) r.setHeight(std::min(r.height(), w->sizeHint().height()));
        w->setGeometry(r);
    }
}

Rect rect(Main item) { return kMain[static_cast<std::size_t>(item)].second; }
Rect rect(Port item) { return kPort[static_cast<std::size_t>(item)].second; }
Rect rect(About item) { return kAbout[static_cast<std::size_t>(item)].second; }

}  // namespace orb::gui::layout
