/*
 * Looks up the help text for a "(?)" label by control id. Both tables are constant data;
 * MainHelpText and PortHelpText each search their own one through Find and pass the row to TextOf,
 * which picks the language. An unknown id travels through as a null row and ends as an empty
 * string, so callers can ask for any id.
 */
#include "ui/help_texts.h"

#include <array>

namespace orb::ui {
namespace {

// Texts as the modules' documentation words them, trailing blanks included.
constexpr std::array<HelpEntry, 17> kMainHelp{{
    {1099, "设备类型", nullptr},
    {1100, "设备子类型", nullptr},
    {1101, "设备序列号", nullptr},
    {1102, "硬件版本号", nullptr},
    {1103, "软件版本号", nullptr},
    {1104, "设备名称", "Module Name"},
    {1105, "设备MAC地址", "Module MAC"},
    {1106, "设备IP地址", "Module IP"},
    {1107, "设备网关", "Module Gateway"},
    {1108, "设备子网掩码", "Module Mask"},
    {1109, "是否开启DHCP功能", "Whether Turn on DHCP "},
    {1110, "模块WEB端口号", "Module WEB Port"},
    {1111, "登陆模块用户名", "Login Module Name"},
    {1112, "登陆模块用户名对应密码", "Login Module Name And Password"},
    {1113, "是否开启固件升级", "Whether Turn on Update"},
    {1114, "串口是否能通过握手方式进入配置模式", "Whether Serial can enter Configuration mode by Shaking Hands "},
    {1115, "是否开启用户名密码认证", "Whether Turn on Use and Password Verify"},
}};

// Ids repeat between the tables with other meanings: 1102 is the hardware version in kMainHelp and
// the destination IP here. The array size must match the rows; a larger one would leave zeroed
// entries with id 0 and null texts.
constexpr std::array<HelpEntry, 19> kPortHelp{{
    {1098, "该端口是否启用", nullptr},
    {1099, "端口网络模式", "Port Net Type"},
    {1100, "TCP 客户端模式下随即本地端口号，1：随机 0: 不随机", "TCP Client Mode,local port,1:Random 0:Fixed"},
    {1101, "通过IP还是域名去连接设备", "Connect Target by IP or domain"},
    {1102, "目的IP地址", "Destionation Ip"},
    {1103, "目标设备的端口号", "Target Device Port"},
    {1104, "串口波特率: 300---921600bps", "Serial Port Baud:300---921600bps"},
    {1105, "串口数据位: 5---8位", "Serial Data Bit: 5---8"},
    {1106, "串口停止位: 0表示1个停止位; 1表示1.5个停止位; 2表示2个停止位",
     "Serial Stop Bit: 0 means One Stop Bit; 1 means 1.5 Stop Bit; 2 means 2 Stop Bit"},
    {1107, "串口校验位: 0表示奇校验; 1表示偶校验; 2表示标志位(MARK,置1); 3表示空白位(SPACE,清0)",
     "Serial Parity: 0 means ODD; 1 means Even; 2 means MARK; 3 means SPACE"},
    {1108, "网络物理断开时，1表示模块关闭所有Socket,0表示模块不动作",
     "When Connection is cut, 1 means Socket closes,0 means doing nothing"},
    {1109, "串口RX数据与网络数据转发时的打包长度，最大1024", "Serial RX to Network Pack Length, 1024 maximum"},
    {1110, "串口RX数据打包转发的最大等待时间,单位为: 10ms,0则表示关闭超时功能",
     "Serial RX to Network Pack maximum waiting time, uint: 10ms,0 means turning off this function"},
    {1111, "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数", nullptr},
    {1112, "串口复位操作: 0表示不清空串口数据缓冲区; 1表示连接时清空串口数据缓冲区",
     "Serial Reset Function: 0 means not clearing serial buffer; 1 means clearing serial buffer when socket connects"},
    {1113, "域名功能启用标志，1：启用 2：不启用", nullptr},
    {1114, "域名", nullptr},
    {1115, "DNS 主机", nullptr},
    {1116, "DNS 端口", nullptr},
}};

// The size is deduced, so one search serves both tables. The pointer returned refers to static
// data and stays valid for the whole run.
template <std::size_t N>
const HelpEntry* Find(const std::array<HelpEntry, N>& table, int id) {
    for (const HelpEntry& e : table)
        if (e.id == id) return &e;
    return nullptr;
}

// Chinese is also the fallback when en is null: port id 1111 gives its Chinese text even with
// chinese false.
QString TextOf(const HelpEntry* e, bool chinese) {
    if (!e) return {};
    return QString::fromUtf8(chinese || !e->en ? e->zh : e->en);
}

}  // namespace

const HelpEntry* FindMainHelp(int id) { return Find(kMainHelp, id); }
const HelpEntry* FindPortHelp(int id) { return Find(kPortHelp, id); }
QString MainHelpText(int id, bool chinese) { return TextOf(FindMainHelp(id), chinese); }
QString PortHelpText(int id, bool chinese) { return TextOf(FindPortHelp(id), chinese); }

}  // namespace orb::ui
