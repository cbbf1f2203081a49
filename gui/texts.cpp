#include "gui/texts.h"

#include <array>
#include <cstddef>

#include "gui/language.h"

namespace orb::gui {
namespace {

struct Entry {
    Text id;
    const char* zh;
    const char* en;  // nullptr: the Chinese text in both languages
};

// Texts as the modules' documentation words them, trailing blanks included.
constexpr Entry kTexts[] = {
    {Text::WindowTitle, "网络配置工具", "Orb Tallix Configure"},
    {Text::AdapterLabel, "适配器:", "Adapter:"},
    {Text::RefreshAdapters, "刷新网卡", "Refresh"},
    {Text::ModuleListGroup, "设备列表(双击设备列表中的模块，可以获取对应设备的配置)",
     "Module List(Double Click to get configuration)"},
    {Text::Search, "搜索设备", "Search"},
    {Text::Reset, "恢复出厂设置", "Reset"},
    {Text::LoadConfig, "加载配置文件", "Load Config"},
    {Text::SaveConfig, "保存配置文件", "Save Config"},
    {Text::BasicGroup, "基础设置", "Basic"},
    {Text::NameLabel, "设备名：", "Name:"},
    {Text::DhcpLabel, "DHCP：", nullptr},
    {Text::On, "开启", "On"},
    {Text::IpLabel, "设备IP：", nullptr},
    {Text::MaskLabel, "子网掩码：", "Mask:"},
    {Text::GatewayLabel, "网关：", "GateWay:"},
    {Text::SerialNegoLabel, "串口协商配置：", "Serial Nego:"},
    {Text::HelpMark, "(?)", nullptr},
    {Text::Port2Switch, "启用端口2", nullptr},
    {Text::SetAll, "配置设备参数", "Set ALL"},
    {Text::StatusPrefix, "操作状态:", "Operation Status:"},
    {Text::Ports, "端口", "Ports"},
    {Text::Port1, "端口1", "Port 1"},
    {Text::Port2, "端口2", "Port 2"},
    {Text::ColumnName, "设备名", "Name"},
    {Text::ColumnIp, "设备IP", "IP"},
    {Text::ColumnMac, "设备MAC", "MAC"},
    {Text::ColumnVersion, "版本", "Ver"},
    {Text::HelpPrefix, "帮助：", "Help: "},
    {Text::OctetName, "%1 第%2段", "%1 octet %2"},

    {Text::ModeLabel, "网络模式：", "Mode:"},
    {Text::LocalPortLabel, "本地端口：", "Local Port:"},
    {Text::Random, "随机", "Random:"},
    {Text::DestTypeLabel, "目的IP/域名:", "Conn Type:"},
    {Text::DestIpLabel, "目的IP：", "Dest IP:"},
    {Text::DomainLabel, "DNS名：", "DNS:"},
    {Text::DestPortLabel, "目的端口号：", "Dest Port:"},
    {Text::BaudLabel, "串口波特率：", "Baud:"},
    {Text::DataBitsLabel, "串口数据位：", "Data Bit:"},
    {Text::StopBitsLabel, "串口停止位：", "Stop Bit:"},
    {Text::ParityLabel, "串口校验位：", "Parity:"},
    {Text::LinkLossLabel, "网线断开：", "Conn Lost:"},
    {Text::CloseConnection, "关闭网络连接", "Close Conn"},
    {Text::PackLengthLabel, "RX打包包长度：", "Pack Len:"},
    {Text::PackLengthUnit, "(<=1024)", nullptr},
    {Text::PackTimeoutLabel, "RX打包超时：", "Pack TimeOut:"},
    {Text::PackTimeoutUnit, "(10ms)", nullptr},
    {Text::ReconnectLabel, "网络连接时：", "Reconnect:"},
    {Text::ClearBuffer, "清空串口数据缓冲区", "Clear Buff"},
    {Text::RetryLabel, "最大重试次数：", nullptr},
    {Text::DestTypeIp, "IP", nullptr},
    {Text::DestTypeDomain, "域名", "Domain"},
    {Text::ParityOdd, "奇校验", "Odd"},
    {Text::ParityEven, "偶校验", "Even"},
    {Text::ParityMark, "Mark校验", "Mark"},
    {Text::ParitySpace, "Space校验", "Space"},
    {Text::ParityNone, "无校验", "None"},

    {Text::AboutEntry, "关于 OrbTallixConfig(&A)...", nullptr},
    {Text::AboutTitle, "关于 OrbTallixConfig", nullptr},
    {Text::AboutVersion, "OrbTallixConfig 1.2 版", nullptr},
    {Text::Ok, "确定", "OK"},
    {Text::SocketLibraryFailed, "SOCKET库初始化失败", nullptr},

    {Text::Searching, "正在搜索设备.....", "Searching Device....."},
    {Text::SearchFinished, "设备搜索完成!", "Searching Finished!"},
    {Text::ReadOk, "获取配置成功", "Get Config Success!"},
    {Text::ReadFailed, "获取配置失败", "Get Config Failed!"},
    {Text::WriteAllOk, "配置成功,设备正在复位中,请稍后操作!",
     "Config Success,device is rebooting,please operate later!"},
    {Text::WriteBasicOk, "基础配置成功,设备正在复位中,请稍后操作!",
     "Basic Setting success,rebooting,please opearate later!"},
    {Text::WritePort1Ok, "端口1配置成功!", "Port 1 Config Success!"},
    {Text::WritePort2Ok, "端口2配置成功!", "Port 2 Config Success!"},
    {Text::WriteFailed, "配置失败", "Get Config Failed"},
    {Text::RebootDone, "重启完成!", "Rebooting finished!"},
    {Text::ResetOk, "复位成功", "Reset Success"},
    {Text::DiagnosisFix, "解决办法：", "Fix: "},
    {Text::ApplyDialogTitle, "应用到所选模块", "Apply to Selected Modules"},
    {Text::ApplyPartBasic, "名称、IP、掩码和网关是各模块自己的，不复制",
     "Name, IP, mask and gateway are each module's own and are not copied"},
    {Text::ApplyPreview, "预览", "Preview"},
    {Text::ApplyRun, "应用", "Apply"},
    {Text::ApplyCancel, "取消", "Cancel"},
    {Text::ApplyClose, "关闭", "Close"},
    {Text::ApplyColumnResult, "结果", "Result"},
    {Text::ApplyColumnDetails, "变更", "Changes"},
    {Text::ApplySummary, "已更改 %1，未改变 %2，失败 %3，将更改 %4",
     "changed %1, unchanged %2, failed %3, would change %4"},
    {Text::OutcomeUnchanged, "未改变", "unchanged"},
    {Text::OutcomeChanged, "已更改", "changed"},
    {Text::OutcomeWouldChange, "将更改", "would change"},
    {Text::OutcomeFailed, "失败", "failed"},
    {Text::OutcomeChangedAckWrong, "已更改，应答有误", "changed, acknowledgement wrong"},
    {Text::OutcomeInterrupted, "已中断", "interrupted"},
    {Text::ApplyNotWritten, "未写入", "not written"},

    {Text::ChooseModule, "请现在模块列表中选择一个模块,若模块列表中没有模块，请先搜索模块",
     "Please choose one module from module list,if there is none,please search first"},
    {Text::BadParameters, "设置参数不正确,请检查!", "Pamameters not correct,please check!"},
    {Text::NameTooLong, "设备名: 最多%1个字节!", "Name: at most %1 bytes!"},
    {Text::DomainTooLong, "DNS名: 最多%1个字节!", "DNS: at most %1 bytes!"},
    {Text::NotANumber, ": 必须是十进制无符号整数!", ": must be an unsigned decimal number!"},
    // The retry label has no English caption; a refusal names the field in English all the same.
    {Text::RetryFieldName, "最大重试次数", "Max Retries"},
    {Text::IsOld, "isOld", nullptr},
    {Text::SaveOk, "保存成功！", "Save Success!"},
    {Text::SaveOpenFailed, "保存失败: 无法打开文件!", "Save Failed: cannot open the file!"},
    {Text::SaveWriteFailed, "保存失败: 写入文件出错!", "Save Failed: error writing the file!"},
    {Text::LoadTooShort, "加载失败: 文件不足%1字节!", "Load Failed: the file is shorter than %1 bytes!"},
    {Text::LoadReadFailed, "加载失败: 无法读取文件!", "Load Failed: cannot read the file!"},
    {Text::LoadOk, "加载成功!", "Load Success!"},
    {Text::SaveReplace, "%1 已存在。\n要替换它吗?", "%1 already exists.\nDo you want to replace it?"},
    {Text::Yes, "是", "Yes"},
    {Text::No, "否", "No"},

    {Text::HelpName, "设备名称", "Module Name"},
    {Text::HelpDhcp, "是否开启DHCP功能", "Whether Turn on DHCP "},
    {Text::HelpIp, "设备IP地址", "Module IP"},
    {Text::HelpMask, "设备子网掩码", "Module Mask"},
    {Text::HelpGateway, "设备网关", "Module Gateway"},
    {Text::HelpSerialNego, "串口是否能通过握手方式进入配置模式",
     "Whether Serial can enter Configuration mode by Shaking Hands "},

    {Text::HelpMode, "端口网络模式", "Port Net Type"},
    {Text::HelpLocalPort, "TCP 客户端模式下随即本地端口号，1：随机 0: 不随机",
     "TCP Client Mode,local port,1:Random 0:Fixed"},
    {Text::HelpDestType, "通过IP还是域名去连接设备", "Connect Target by IP or domain"},
    {Text::HelpDestIp, "目的IP地址", "Destionation Ip"},
    {Text::HelpDestPort, "目标设备的端口号", "Target Device Port"},
    {Text::HelpBaud, "串口波特率: 300---921600bps", "Serial Port Baud:300---921600bps"},
    {Text::HelpDataBits, "串口数据位: 5---8位", "Serial Data Bit: 5---8"},
    {Text::HelpStopBits, "串口停止位: 0表示1个停止位; 1表示1.5个停止位; 2表示2个停止位",
     "Serial Stop Bit: 0 means One Stop Bit; 1 means 1.5 Stop Bit; 2 means 2 Stop Bit"},
    {Text::HelpParity, "串口校验位: 0表示奇校验; 1表示偶校验; 2表示标志位(MARK,置1); 3表示空白位(SPACE,清0)",
     "Serial Parity: 0 means ODD; 1 means Even; 2 means MARK; 3 means SPACE"},
    {Text::HelpLinkLoss, "网络物理断开时，1表示模块关闭所有Socket,0表示模块不动作",
     "When Connection is cut, 1 means Socket closes,0 means doing nothing"},
    {Text::HelpPackLength, "串口RX数据与网络数据转发时的打包长度，最大1024",
     "Serial RX to Network Pack Length, 1024 maximum"},
    {Text::HelpPackTimeout, "串口RX数据打包转发的最大等待时间,单位为: 10ms,0则表示关闭超时功能",
     "Serial RX to Network Pack maximum waiting time, uint: 10ms,0 means turning off this function"},
    {Text::HelpRetry, "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数", nullptr},
    {Text::HelpClearBuffer, "串口复位操作: 0表示不清空串口数据缓冲区; 1表示连接时清空串口数据缓冲区",
     "Serial Reset Function: 0 means not clearing serial buffer; 1 means clearing serial buffer when socket connects"},
    {Text::HelpDomain, "域名", nullptr},

    {Text::Filter, "筛选", "Filter"},
    {Text::ListShown, "设备列表：%1 / %2", "Module List: %1 of %2"},
    {Text::ApplyToSelected, "应用到所选…", "Apply to Selected…"},
    {Text::ExportList, "导出列表…", "Export List…"},
    {Text::CsvFiles, "CSV 文件 (*.csv)", "CSV Files (*.csv)"},
    {Text::ExportOk, "导出成功：%1", "Exported: %1"},
    {Text::ExportFailed, "导出失败：%1", "Export Failed: %1"},
    {Text::MarkDuplicateIp, "IP地址与其他模块重复", "IP address used by another module"},
    {Text::MarkOtherSubnet, "模块不在网卡所在网段", "Module outside the adapter's network"},
    {Text::AllAdapters, "所有网卡", "All adapters"},
    {Text::RowAdapter, "网卡：%1", "Adapter: %1"},
    {Text::ReadOkOn, "获取配置成功 (网卡 %1)", "Get Config Success! (adapter %1)"},
    {Text::ReadFailedOn, "获取配置失败 (网卡 %1)", "Get Config Failed! (adapter %1)"},
};

constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
    return std::size(kTexts) == static_cast<std::size_t>(Text::Count_);
}
static_assert(inEnumOrder(), "one entry per text, in the order of the enum");

}  // namespace

const char* utf8In(Text id, bool chinese) {
    const Entry& e = kTexts[static_cast<std::size_t>(id)];
    return chinese || !e.en ? e.zh : e.en;
}

QString textIn(Text id, bool chinese) { return QString::fromUtf8(utf8In(id, chinese)); }

QString text(Text id) { return textIn(id, isChinese()); }

QString fieldName(Text label) {
    if (label == Text::RetryLabel) return text(Text::RetryFieldName);
    QString name = text(label);
    while (!name.isEmpty() && (name.back() == u':' || name.back() == u'：' || name.back().isSpace())) name.chop(1);
    return name;
}

}  // namespace orb::gui
