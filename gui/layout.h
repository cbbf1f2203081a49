// Where every control sits: rectangles in dialog units (a quarter of the
// average character width, an eighth of the line height of the window's
// font), one table per window keyed by a named item. The layout is data; the
// windows place their controls by item and never by number.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace orb::gui::layout {

struct Rect {
    int x, y, w, h;
};

// The font every window names; a CJK font so that Chinese captions render.
inline constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
QFont windowFont(int pointSize);

enum class Main : int;

// Dialog units of one font, rounded as the modules' host platform rounds them.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect toPixels(const Rect& r) const;
    QSize size(int w, int h) const { return toPixels({0, 0, w, h}).size(); }
    // Places w at r. A drop-down's rectangle includes its open list: the
    // closed box keeps its natural height.
    void place(QWidget* w, const Rect& r, bool dropDown = false) const;
    // Places w at a main-window item's rectangle and remembers the item, so
    // that placeGrown() can move it when the window is made larger.
    void place(QWidget* w, Main item, bool dropDown = false) const;
    int x(int du) const;  // a horizontal position in pixels
    int y(int du) const;  // a vertical position in pixels

private:
    int m_avgWidth = 4;
    int m_lineHeight = 8;
};

// ---- main window (431 x 344, 10 pt) ------------------------------------------
inline constexpr int kMainFontPoints = 10;
inline constexpr QSize kMainSize{431, 344};
enum class Main : int {
    AdapterLabel,
    AdapterSelector,
    RefreshAdapters,
    ModuleListGroup,
    ModuleFilter,
    ModuleList,
    Search,
    Reset,
    LoadConfig,
    SaveConfig,
    BasicGroup,
    NameLabel,
    Name,
    DhcpLabel,
    Dhcp,
    IpLabel,
    Ip,
    MaskLabel,
    Mask,
    GatewayLabel,
    Gateway,
    SerialNegoLabel,
    SerialNego,
    NameHelp,
    DhcpHelp,
    IpHelp,
    MaskHelp,
    GatewayHelp,
    SerialNegoHelp,
    Port2Switch,
    PortTabs,
    SetAll,
    StatusGroup,
    StatusLine,
    Count_
};
Rect rect(Main item);

// The main window made larger than its default size by `extra` pixels: where
// an item sits then. The extra room goes to the module list. Until the window
// is wide enough for a column beside the list, the list takes the extra width
// and height, the controls below it move down and the right-hand column moves
// right. From then on the search buttons and the basic settings move into a
// column of their own, top-aligned beside the list, and the list takes the
// whole height down to the status line. At the default size every item is
// where rect() puts it.
QRect grownRect(Main item, const DialogUnits& units, QSize extra);
// How much wider than its default size the main window must be for the
// second arrangement above.
int wideExtra(const DialogUnits& units);
// The item place(w, Main) put w at; none for a widget placed otherwise.
std::optional<Main> placedItem(const QWidget* w);
// Places again every child of `window` that place(w, Main) put.
void placeGrown(QWidget* window, const DialogUnits& units, QSize extra);

// ---- port page (169 x 270, 10 pt) --------------------------------------------
inline constexpr int kPortFontPoints = 10;
inline constexpr QSize kPortSize{169, 270};
enum class Port {
    ModeLabel,
    Mode,
    ModeHelp,
    LocalPortLabel,
    Random,
    LocalPort,
    LocalPortHelp,
    DestTypeLabel,
    DestType,
    DestTypeHelp,
    DestIpLabel,
    DestIp,
    DestIpHelp,
    DomainLabel,
    Domain,
    DomainHelp,
    DestPortLabel,
    DestPort,
    DestPortHelp,
    BaudLabel,
    Baud,
    BaudHelp,
    DataBitsLabel,
    DataBits,
    DataBitsHelp,
    StopBitsLabel,
    StopBits,
    StopBitsHelp,
    ParityLabel,
    Parity,
    ParityHelp,
    LinkLossLabel,
    CloseConnection,
    LinkLossHelp,
    PackLengthLabel,
    PackLength,
    PackLengthUnit,
    PackLengthHelp,
    PackTimeoutLabel,
    PackTimeout,
    PackTimeoutUnit,
    PackTimeoutHelp,
    ReconnectLabel,
    ClearBuffer,
    ClearBufferHelp,
    RetryLabel,
    Retry,
    RetryHelp,
    Count_
};
Rect rect(Port item);

// ---- About box (235 x 55, 9 pt) ---------------------------------------------
inline constexpr int kAboutFontPoints = 9;
inline constexpr QSize kAboutSize{235, 55};
enum class About { Icon, Version, Ok, Count_ };
Rect rect(About item);

}  // namespace orb::gui::layout
