// Where every control sits: rectangles in dialog units (a quarter of the
// average character width, an eighth of the line height of the window's
// font), one table per window keyed by a named item. The layout is data; the
// windows place their controls by item and never by number.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace orb::gui::layout {

struct Rect {
    int x, y, w, h;
};

// The font every window names; a CJK font so that Chinese captions render.
inline constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
QFont windowFont(int pointSize);

// Dialog units of one font, rounded as the modules' host platform rounds them.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect toPixels(const Rect& r) const;
    QSize size(int w, int h) const { return toPixels({0, 0, w, h}).size(); }
    // Places w at r. A drop-down's rectangle includes its open list: the
    // closed box keeps its natural height.
    void place(QWidget* w, const Rect& r, bool dropDown = false) const;

private:
    int m_avgWidth = 4;
    int m_lineHeight = 8;
};

// ---- main window (431 x 344, 10 pt) ------------------------------------------
inline constexpr int kMainFontPoints = 10;
inline constexpr QSize kMainSize{431, 344};
enum class Main {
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
