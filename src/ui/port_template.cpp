// Template 134: the port settings page. Controls at x >= 252 lie beyond the
// page's visible width; they exist with their ids but are never seen.
#include <array>

#include "ui/port_dlg.h"

namespace orb::ui {
namespace {

using K = Kind;

// Help label beside a row, 12 x 8 at x 153.
constexpr ControlTemplate Help(int id, int y, int fieldLabelId) {
    return ControlTemplate{id, K::HelpLabel, "(?)", nullptr, 153, y, 12, 8, fieldLabelId, nullptr};
}

constexpr std::array kPortControls{
    // Network mode
    ControlTemplate{1147, K::Static, "网络模式：", "Mode:", 12, 20, 41, 8},
    ControlTemplate{1086, K::Combo, "", nullptr, 61, 18, 59, 67, 1147},
    Help(1099, 20, 1147),
    // Local port and its random switch
    ControlTemplate{1148, K::Static, "本地端口：", "Local Port:", 12, 38, 48, 8},
    // Wider than the original rectangles so the captions are not cut in this
    // font; they still end before the next control.
    ControlTemplate{1082, K::CheckBox, "随机", "Random:", 61, 38, 38, 8},
    ControlTemplate{1083, K::Edit, "", nullptr, 99, 36, 35, 12, 1148},
    Help(1100, 38, 1148),
    // Destination by IP or by domain name
    ControlTemplate{1131, K::Static, "目的IP/域名:", "Conn Type:", 12, 53, 47, 8},
    ControlTemplate{1120, K::Combo, "", nullptr, 61, 51, 48, 43, 1131},
    Help(1101, 53, 1131),
    // IP row
    ControlTemplate{1123, K::Static, "目的IP：", "Dest IP:", 12, 68, 50, 8},
    ControlTemplate{1084, K::IpAddress, "", nullptr, 61, 67, 88, 12, 1123},
    Help(1102, 68, 1123),
    // Domain row, same place as the IP row
    ControlTemplate{1122, K::Static, "DNS名：", "DNS:", 12, 69, 30, 8},
    ControlTemplate{1078, K::Edit, "", nullptr, 61, 68, 88, 12, 1122},
    Help(1114, 69, 1122),
    // Destination port
    ControlTemplate{1124, K::Static, "目的端口号：", "Dest Port:", 12, 85, 45, 8},
    ControlTemplate{1085, K::Edit, "", nullptr, 61, 83, 38, 12, 1124},
    Help(1103, 85, 1124),
    // Serial line
    ControlTemplate{1149, K::Static, "串口波特率：", "Baud:", 12, 101, 45, 8},
    ControlTemplate{1068, K::Combo, "", nullptr, 61, 99, 50, 67, 1149},
    Help(1104, 101, 1149),
    ControlTemplate{1150, K::Static, "串口数据位：", "Data Bit:", 12, 117, 46, 8},
    ControlTemplate{1069, K::Combo, "", nullptr, 61, 115, 50, 54, 1150},
    Help(1105, 117, 1150),
    ControlTemplate{1151, K::Static, "串口停止位：", "Stop Bit:", 12, 132, 48, 8},
    ControlTemplate{1070, K::Combo, "", nullptr, 61, 131, 50, 48, 1151},
    Help(1106, 132, 1151),
    ControlTemplate{1152, K::Static, "串口校验位：", "Parity:", 12, 149, 46, 8},
    ControlTemplate{1071, K::Combo, "", nullptr, 61, 147, 50, 54, 1152},
    Help(1107, 149, 1152),
    // Link loss
    ControlTemplate{1132, K::Static, "网线断开：", "Conn Lost:", 12, 164, 48, 8},
    ControlTemplate{1072, K::CheckBox, "关闭网络连接", "Close Conn", 61, 164, 69, 8},
    Help(1108, 164, 1132),
    // Packing
    ControlTemplate{1133, K::Static, "RX打包包长度：", "Pack Len:", 12, 181, 55, 8},
    ControlTemplate{1073, K::Edit, "", nullptr, 68, 179, 35, 12, 1133},
    ControlTemplate{1137, K::Static, "(<=1024)", nullptr, 104, 181, 41, 8},
    Help(1109, 181, 1133),
    ControlTemplate{1134, K::Static, "RX打包超时：", "Pack TimeOut:", 12, 198, 55, 8},
    ControlTemplate{1074, K::Edit, "", nullptr, 68, 196, 35, 12, 1134},
    ControlTemplate{1138, K::Static, "(10ms)", nullptr, 112, 197, 22, 8},
    Help(1110, 198, 1134),
    // Reconnect
    ControlTemplate{1135, K::Static, "网络连接时：", "Reconnect:", 12, 214, 53, 8},
    ControlTemplate{1076, K::CheckBox, "清空串口数据缓冲区", "Clear Buff", 68, 214, 84, 8},
    Help(1112, 214, 1135),
    // Retry group (legacy layout only); the label has no English caption
    ControlTemplate{1136, K::Static, "最大重试次数：", nullptr, 12, 230, 52, 8},
    ControlTemplate{1075, K::Edit, "", nullptr, 68, 228, 35, 12, 1136},
    Help(1111, 230, 1136),

    // ---- outside the visible area ----
    ControlTemplate{-1, K::Static, "是否启用：", nullptr, 273, 26, 39, 8},
    ControlTemplate{1081, K::CheckBox, "启用", nullptr, 322, 26, 27, 8, -1, "是否启用："},
    ControlTemplate{1098, K::HelpLabel, "(?)", nullptr, 405, 24, 13, 8, -1, "是否启用："},
    ControlTemplate{1121, K::Static, "DNS：", nullptr, 276, 89, 23, 8},
    ControlTemplate{1077, K::CheckBox, "启用", nullptr, 325, 89, 40, 8, 1121},
    ControlTemplate{1113, K::HelpLabel, "(?)", nullptr, 408, 90, 12, 8, 1121},
    ControlTemplate{1095, K::Edit, "", nullptr, 281, 143, 35, 12},
    ControlTemplate{-1, K::Static, "DNS主机：", nullptr, 272, 191, 36, 8},
    ControlTemplate{1079, K::IpAddress, "", nullptr, 321, 190, 88, 12, -1, "DNS主机："},
    ControlTemplate{1115, K::HelpLabel, "(?)", nullptr, 413, 192, 12, 8, -1, "DNS主机："},
    ControlTemplate{-1, K::Static, "DNS端点：", nullptr, 272, 208, 38, 8},
    ControlTemplate{1080, K::Edit, "", nullptr, 321, 206, 35, 12, -1, "DNS端点："},
    ControlTemplate{1116, K::HelpLabel, "(?)", nullptr, 413, 208, 12, 8, -1, "DNS端点："},
    ControlTemplate{1127, K::PushButton, "端口设置", "Set Port", 252, 241, 53, 16},
};

constexpr DialogTemplate kPortTemplate{kPortTemplateId, 169, 270, 10, "", nullptr, kPortControls};

}  // namespace

const DialogTemplate& PortDialogTemplate() { return kPortTemplate; }

}  // namespace orb::ui
