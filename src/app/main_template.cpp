// Template 102: the main window's controls, captions and rectangles.
#include "app/main_dlg.h"

namespace orb::app {
namespace {

using ui::ControlTemplate;
using ui::Kind;

// Rows of the controls that the window keeps outside its visible area
// (x >= 461, beyond the 431-unit width): the identity, MAC, web-port and
// login fields. The operator never sees them; the code still uses them.
constexpr int kOffX = 461, kOffField = 515, kOffHelp = 640;
// Gives the y of hidden row n: OffRow(0) is 10, OffRow(5) is 10 + 80 = 90 and OffRow(11) is 186.
// The step of 16 keeps the rows apart because no control placed with it is taller than 14. A
// further hidden row takes the next free n, 12, and has to stay below 16 units in height to keep
// clear of a row after it.
constexpr int OffRow(int n) { return 10 + 16 * n; }

// Each row gives id, kind, Chinese and English caption, then x, y, width and height. A ninth value
// other than -1 is the id of the Static or GroupBox that captions the control: combo 1043 points
// to 1144. Where the caption has no id of its own, the ninth value is -1 and the tenth repeats the
// caption's text, as for 1090, so both strings have to stay equal. Some ids are also written as
// numbers elsewhere (1036 in status.h; 1097, 1098 and 1117 in the page code), so renumbering a row
// means changing those too.
constexpr ControlTemplate kControls[] = {
    // ---- visible area: adapters and device list ----------------------------
    {1144, Kind::Static, "适配器:", "Adapter:", 14, 9, 30, 8},
    {1043, Kind::Combo, "", nullptr, 47, 7, 134, 84, 1144},
    {1044, Kind::PushButton, "刷新网卡", "Refresh", 184, 7, 36, 12},
    {1145, Kind::GroupBox, "设备列表(双击设备列表中的模块，可以获取对应设备的配置)",
     "Module List(Double Click to get configuration)", 10, 25, 212, 115},
    {1017, Kind::ListReport, "", nullptr, 13, 37, 205, 98, 1145},
    {1014, Kind::FlatButton, "搜索设备", "Search", 10, 145, 212, 22},
    {1018, Kind::FlatButton, "恢复出厂设置", "Reset", 10, 172, 57, 20},
    {1016, Kind::FlatButton, "加载配置文件", "Load Config", 83, 172, 64, 21},
    {1015, Kind::FlatButton, "保存配置文件", "Save Config", 161, 172, 61, 21},

    // ---- visible area: basic settings ---------------------------------------
    {1146, Kind::GroupBox, "基础设置", "Basic", 10, 198, 213, 118},
    {1143, Kind::Static, "设备名：", "Name:", 14, 213, 31, 8},
    {1053, Kind::Edit, "", nullptr, 64, 210, 104, 14, 1143},
    {1128, Kind::Static, "DHCP：", nullptr, 16, 229, 24, 8},
    {1057, Kind::CheckBox, "开启", "On", 64, 229, 31, 10, 1128},
    {1141, Kind::Static, "设备IP：", nullptr, 14, 247, 32, 8},
    {1055, Kind::IpAddress, "", nullptr, 64, 242, 104, 15, 1141},
    {1139, Kind::Static, "子网掩码：", "Mask:", 14, 265, 38, 8},
    {1066, Kind::IpAddress, "", nullptr, 64, 261, 104, 15, 1139},
    {1140, Kind::Static, "网关：", "GateWay:", 14, 283, 32, 8},
    {1056, Kind::IpAddress, "", nullptr, 64, 280, 104, 15, 1140},
    {1130, Kind::Static, "串口协商配置：", "Serial Nego:", 14, 302, 53, 8},
    {1063, Kind::CheckBox, "开启", "On", 69, 301, 47, 10, 1130},
    {1104, Kind::HelpLabel, "(?)", nullptr, 179, 213, 13, 8, 1143},
    {1109, Kind::HelpLabel, "(?)", nullptr, 179, 229, 13, 8, 1128},
    {1106, Kind::HelpLabel, "(?)", nullptr, 179, 245, 13, 8, 1141},
    {1108, Kind::HelpLabel, "(?)", nullptr, 179, 264, 13, 8, 1139},
    {1107, Kind::HelpLabel, "(?)", nullptr, 179, 283, 13, 8, 1140},
    {1114, Kind::HelpLabel, "(?)", nullptr, 179, 301, 13, 8, 1130},

    // ---- visible area: ports, write, status ---------------------------------
    {1117, Kind::CheckBoxLeft, "启用端口2", nullptr, 239, 7, 46, 10},
    {1097, Kind::Tab, "", nullptr, 239, 17, 185, 271},
    {1098, Kind::Tab, "", nullptr, 239, 17, 185, 271},
    {1013, Kind::PushButton, "配置设备参数", "Set ALL", 238, 294, 187, 23},
    {-1, Kind::GroupBox, "", nullptr, 10, 318, 415, 22},
    {1036, Kind::Static, "操作状态:", "Operation Status:", 13, 326, 406, 10},

    // ---- outside the visible area ---------------------------------------------
    {-1, Kind::Static, "设备类型：", nullptr, kOffX, OffRow(0), 50, 8},
    {1090, Kind::Edit, "", nullptr, kOffField, OffRow(0), 40, 12, -1, "设备类型："},
    {1099, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(0), 13, 8, -1, "设备类型："},
    {-1, Kind::Static, "设备子类型：", nullptr, kOffX, OffRow(1), 50, 8},
    {1091, Kind::Edit, "", nullptr, kOffField, OffRow(1), 40, 12, -1, "设备子类型："},
    {1100, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(1), 13, 8, -1, "设备子类型："},
    {-1, Kind::Static, "设备序列号：", nullptr, kOffX, OffRow(2), 50, 8},
    {1092, Kind::Edit, "", nullptr, kOffField, OffRow(2), 40, 12, -1, "设备序列号："},
    {1101, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(2), 13, 8, -1, "设备序列号："},
    {-1, Kind::Static, "硬件版本号：", nullptr, kOffX, OffRow(3), 50, 8},
    {1093, Kind::Edit, "", nullptr, kOffField, OffRow(3), 40, 12, -1, "硬件版本号："},
    {1102, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(3), 13, 8, -1, "硬件版本号："},
    {-1, Kind::Static, "软件版本号：", nullptr, kOffX, OffRow(4), 50, 8},
    {1094, Kind::Edit, "", nullptr, kOffField, OffRow(4), 40, 12, -1, "软件版本号："},
    {1103, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(4), 13, 8, -1, "软件版本号："},
    {1142, Kind::Static, "MAC：", nullptr, kOffX, OffRow(5), 50, 8},
    {1054, Kind::Edit, "", nullptr, kOffField, OffRow(5), 16, 12, 1142},
    {1067, Kind::Edit, "", nullptr, kOffField + 20, OffRow(5), 16, 12, 1142},
    {1086, Kind::Edit, "", nullptr, kOffField + 40, OffRow(5), 16, 12, 1142},
    {1087, Kind::Edit, "", nullptr, kOffField + 60, OffRow(5), 16, 12, 1142},
    {1088, Kind::Edit, "", nullptr, kOffField + 80, OffRow(5), 16, 12, 1142},
    {1089, Kind::Edit, "", nullptr, kOffField + 100, OffRow(5), 16, 12, 1142},
    {1105, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(5), 13, 8, 1142},
    {-1, Kind::Static, "WEB端口：", nullptr, kOffX, OffRow(6), 50, 8},
    {1058, Kind::Edit, "", nullptr, kOffField, OffRow(6), 40, 12, -1, "WEB端口："},
    {1110, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(6), 13, 8, -1, "WEB端口："},
    {-1, Kind::Static, "用户名：", nullptr, kOffX, OffRow(7), 50, 8},
    {1059, Kind::Edit, "", nullptr, kOffField, OffRow(7), 60, 12, -1, "用户名："},
    {1111, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(7), 13, 8, -1, "用户名："},
    {-1, Kind::Static, "密码：", nullptr, kOffX, OffRow(8), 50, 8},
    {1060, Kind::CheckBox, "开启", nullptr, kOffField, OffRow(8), 30, 10, -1, "密码："},
    {1061, Kind::PasswordEdit, "", nullptr, kOffField + 34, OffRow(8), 60, 12, -1, "密码："},
    {1112, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(8), 13, 8, -1, "密码："},
    {-1, Kind::Static, "固件升级：", nullptr, kOffX, OffRow(9), 50, 8},
    {1062, Kind::CheckBox, "开启", nullptr, kOffField, OffRow(9), 30, 10, -1, "固件升级："},
    {1113, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(9), 13, 8, -1, "固件升级："},
    {1129, Kind::Static, "用户名认证:", "User Login:", kOffX, OffRow(10), 50, 8},
    {1116, Kind::CheckBox, "启用", "On", kOffField, OffRow(10), 30, 10, 1129},
    {1115, Kind::HelpLabel, "(?)", nullptr, kOffHelp, OffRow(10), 13, 8, 1129},
    {1126, Kind::PushButton, "基础设置", "Set Basic", kOffX, OffRow(11), 60, 14},
};

// The visible controls reach x = 425 (238 + 187 for button 1013) and y = 340 (318 + 22 for the
// frame round the status line), so they just fit into 431 by 344. The hidden ones begin at 461,
// and a window made wider than that would bring them into view. Tabs 1097 and 1098 have the same
// rectangle, 185 by 271 at (239, 17), so one has to be hidden while the other is shown;
// InitPortPages starts with 1097 shown.
constexpr ui::DialogTemplate kTemplate{102, 431, 344, 10, "网络配置工具", "Orb Tallix Configure", kControls};

}  // namespace

// The reference stays valid for the whole run, because kTemplate is a constexpr object at
// namespace scope. Being initialised at compile time, it can also be asked for while other static
// objects are still being constructed. It is constant: what changes at run time, such as which tab
// host is shown, is changed on the window and not here.
const ui::DialogTemplate& MainDialogTemplate() { return kTemplate; }

}  // namespace orb::app
