// The window's words, in the order of the enum.
#include "config/ui_texts.h"

#include <cstddef>

namespace orb::config {
namespace {

// Texts as the modules' documentation words them, trailing blanks and
// misspellings included: the window has always shown them so.
constexpr UiTextEntry kTexts[] = {
    {UiText::WindowTitle, "windowTitle", "网络配置工具", "Orb Tallix Configure"},
    {UiText::AdapterLabel, "adapterLabel", "适配器:", "Adapter:"},
    {UiText::RefreshAdapters, "refreshAdapters", "刷新网卡", "Refresh"},
    {UiText::ModuleListGroup, "moduleListGroup", "设备列表(双击设备列表中的模块，可以获取对应设备的配置)",
     "Module List(Double Click to get configuration)"},
    {UiText::Search, "search", "搜索设备", "Search"},
    {UiText::Reset, "reset", "恢复出厂设置", "Reset"},
    {UiText::LoadConfig, "loadConfig", "加载配置文件", "Load Config"},
    {UiText::SaveConfig, "saveConfig", "保存配置文件", "Save Config"},
    {UiText::BasicGroup, "basicGroup", "基础设置", "Basic"},
    {UiText::NameLabel, "nameLabel", "设备名：", "Name:"},
    {UiText::DhcpLabel, "dhcpLabel", "DHCP：", nullptr},
    {UiText::On, "on", "开启", "On"},
    {UiText::IpLabel, "ipLabel", "设备IP：", nullptr},
    {UiText::MaskLabel, "maskLabel", "子网掩码：", "Mask:"},
    {UiText::GatewayLabel, "gatewayLabel", "网关：", "GateWay:"},
    {UiText::SerialNegoLabel, "serialNegoLabel", "串口协商配置：", "Serial Nego:"},
    {UiText::HelpMark, "helpMark", "(?)", nullptr},
    {UiText::Port2Switch, "port2Switch", "启用端口2", nullptr},
    {UiText::SetAll, "setAll", "配置设备参数", "Set ALL"},
    {UiText::StatusPrefix, "statusPrefix", "操作状态:", "Operation Status:"},
    {UiText::Ports, "ports", "端口", "Ports"},
    {UiText::Port1, "port1", "端口1", "Port 1"},
    {UiText::Port2, "port2", "端口2", "Port 2"},
    {UiText::ColumnName, "columnName", "设备名", "Name"},
    {UiText::ColumnIp, "columnIp", "设备IP", "IP"},
    {UiText::ColumnMac, "columnMac", "设备MAC", "MAC"},
    {UiText::ColumnVersion, "columnVersion", "版本", "Ver"},
    {UiText::HelpPrefix, "helpPrefix", "帮助：", "Help: "},
    {UiText::OctetName, "octetName", "%1 第%2段", "%1 octet %2"},

    {UiText::ModeLabel, "modeLabel", "网络模式：", "Mode:"},
    {UiText::LocalPortLabel, "localPortLabel", "本地端口：", "Local Port:"},
    {UiText::Random, "random", "随机", "Random:"},
    {UiText::DestTypeLabel, "destTypeLabel", "目的IP/域名:", "Conn Type:"},
    {UiText::DestIpLabel, "destIpLabel", "目的IP：", "Dest IP:"},
    {UiText::DomainLabel, "domainLabel", "DNS名：", "DNS:"},
    {UiText::DestPortLabel, "destPortLabel", "目的端口号：", "Dest Port:"},
    {UiText::BaudLabel, "baudLabel", "串口波特率：", "Baud:"},
    {UiText::DataBitsLabel, "dataBitsLabel", "串口数据位：", "Data Bit:"},
    {UiText::StopBitsLabel, "stopBitsLabel", "串口停止位：", "Stop Bit:"},
    {UiText::ParityLabel, "parityLabel", "串口校验位：", "Parity:"},
    {UiText::LinkLossLabel, "linkLossLabel", "网线断开：", "Conn Lost:"},
    {UiText::CloseConnection, "closeConnection", "关闭网络连接", "Close Conn"},
    {UiText::PackLengthLabel, "packLengthLabel", "RX打包包长度：", "Pack Len:"},
    {UiText::PackLengthUnit, "packLengthUnit", "(<=1024)", nullptr},
    {UiText::PackTimeoutLabel, "packTimeoutLabel", "RX打包超时：", "Pack TimeOut:"},
    {UiText::PackTimeoutUnit, "packTimeoutUnit", "(10ms)", nullptr},
    {UiText::ReconnectLabel, "reconnectLabel", "网络连接时：", "Reconnect:"},
    {UiText::ClearBuffer, "clearBuffer", "清空串口数据缓冲区", "Clear Buff"},
    {UiText::RetryLabel, "retryLabel", "最大重试次数：", nullptr},
    {UiText::DestTypeIp, "destTypeIp", "IP", nullptr},
    {UiText::DestTypeDomain, "destTypeDomain", "域名", "Domain"},
    {UiText::ParityOdd, "parityOdd", "奇校验", "Odd"},
    {UiText::ParityEven, "parityEven", "偶校验", "Even"},
    {UiText::ParityMark, "parityMark", "Mark校验", "Mark"},
    {UiText::ParitySpace, "paritySpace", "Space校验", "Space"},
    {UiText::ParityNone, "parityNone", "无校验", "None"},

    {UiText::AboutEntry, "aboutEntry", "关于 OrbTallixConfig(&A)...", nullptr},
    {UiText::AboutTitle, "aboutTitle", "关于 OrbTallixConfig", nullptr},
    {UiText::AboutVersion, "aboutVersion", "OrbTallixConfig 1.2 版", nullptr},
    {UiText::Ok, "ok", "确定", "OK"},
    {UiText::SocketLibraryFailed, "socketLibraryFailed", "SOCKET库初始化失败", nullptr},

    {UiText::Searching, "searching", "正在搜索设备.....", "Searching Device....."},
    {UiText::SearchFinished, "searchFinished", "设备搜索完成!", "Searching Finished!"},
    {UiText::ReadOk, "readOk", "获取配置成功", "Get Config Success!"},
    {UiText::ReadFailed, "readFailed", "获取配置失败", "Get Config Failed!"},
    {UiText::WriteAllOk, "writeAllOk", "配置成功,设备正在复位中,请稍后操作!",
     "Config Success,device is rebooting,please operate later!"},
    {UiText::WriteBasicOk, "writeBasicOk", "基础配置成功,设备正在复位中,请稍后操作!",
     "Basic Setting success,rebooting,please opearate later!"},
    {UiText::WritePort1Ok, "writePort1Ok", "端口1配置成功!", "Port 1 Config Success!"},
    {UiText::WritePort2Ok, "writePort2Ok", "端口2配置成功!", "Port 2 Config Success!"},
    {UiText::WriteFailed, "writeFailed", "配置失败", "Get Config Failed"},
    {UiText::RebootDone, "rebootDone", "重启完成!", "Rebooting finished!"},
    {UiText::ResetOk, "resetOk", "复位成功", "Reset Success"},
    {UiText::DiagnosisFix, "diagnosisFix", "解决办法：", "Fix: "},
    {UiText::ApplyDialogTitle, "applyDialogTitle", "应用到所选模块", "Apply to Selected Modules"},
    {UiText::ApplyPartBasic, "applyPartBasic", "名称、IP、掩码和网关是各模块自己的，不复制",
     "Name, IP, mask and gateway are each module's own and are not copied"},
    {UiText::ApplyPreview, "applyPreview", "预览", "Preview"},
    {UiText::ApplyRun, "applyRun", "应用", "Apply"},
    {UiText::ApplyCancel, "applyCancel", "取消", "Cancel"},
    {UiText::ApplyClose, "applyClose", "关闭", "Close"},
    {UiText::ApplyColumnResult, "applyColumnResult", "结果", "Result"},
    {UiText::ApplyColumnDetails, "applyColumnDetails", "变更", "Changes"},
    {UiText::ApplySummary, "applySummary", "已更改 %1，未改变 %2，失败 %3，将更改 %4",
     "changed %1, unchanged %2, failed %3, would change %4"},
    {UiText::OutcomeUnchanged, "outcomeUnchanged", "未改变", "unchanged"},
    {UiText::OutcomeChanged, "outcomeChanged", "已更改", "changed"},
    {UiText::OutcomeWouldChange, "outcomeWouldChange", "将更改", "would change"},
    {UiText::OutcomeFailed, "outcomeFailed", "失败", "failed"},
    {UiText::OutcomeChangedAckWrong, "outcomeChangedAckWrong", "已更改，应答有误", "changed, acknowledgement wrong"},
    {UiText::OutcomeInterrupted, "outcomeInterrupted", "已中断", "interrupted"},
    {UiText::ApplyNotWritten, "applyNotWritten", "未写入", "not written"},

    {UiText::ChooseModule, "chooseModule", "请现在模块列表中选择一个模块,若模块列表中没有模块，请先搜索模块",
     "Please choose one module from module list,if there is none,please search first"},
    {UiText::BadParameters, "badParameters", "设置参数不正确,请检查!", "Pamameters not correct,please check!"},
    {UiText::NameTooLong, "nameTooLong", "设备名: 最多%1个字节!", "Name: at most %1 bytes!"},
    {UiText::DomainTooLong, "domainTooLong", "DNS名: 最多%1个字节!", "DNS: at most %1 bytes!"},
    {UiText::NotANumber, "notANumber", ": 必须是十进制无符号整数!", ": must be an unsigned decimal number!"},
    // The retry label has no English caption; a refusal names the field in English all the same.
    {UiText::RetryFieldName, "retryFieldName", "最大重试次数", "Max Retries"},
    {UiText::IsOld, "isOld", "isOld", nullptr},
    {UiText::SaveOk, "saveOk", "保存成功！", "Save Success!"},
    {UiText::SaveOpenFailed, "saveOpenFailed", "保存失败: 无法打开文件!", "Save Failed: cannot open the file!"},
    {UiText::SaveWriteFailed, "saveWriteFailed", "保存失败: 写入文件出错!", "Save Failed: error writing the file!"},
    {UiText::LoadTooShort, "loadTooShort", "加载失败: 文件不足%1字节!",
     "Load Failed: the file is shorter than %1 bytes!"},
    {UiText::LoadReadFailed, "loadReadFailed", "加载失败: 无法读取文件!", "Load Failed: cannot read the file!"},
    {UiText::LoadOk, "loadOk", "加载成功!", "Load Success!"},
    {UiText::SaveReplace, "saveReplace", "%1 已存在。\n要替换它吗?", "%1 already exists.\nDo you want to replace it?"},
    {UiText::Yes, "yes", "是", "Yes"},
    {UiText::No, "no", "否", "No"},

    {UiText::HelpName, "helpName", "设备名称", "Module Name"},
    {UiText::HelpDhcp, "helpDhcp", "是否开启DHCP功能", "Whether Turn on DHCP "},
    {UiText::HelpIp, "helpIp", "设备IP地址", "Module IP"},
    {UiText::HelpMask, "helpMask", "设备子网掩码", "Module Mask"},
    {UiText::HelpGateway, "helpGateway", "设备网关", "Module Gateway"},
    {UiText::HelpSerialNego, "helpSerialNego", "串口是否能通过握手方式进入配置模式",
     "Whether Serial can enter Configuration mode by Shaking Hands "},

    {UiText::HelpMode, "helpMode", "端口网络模式", "Port Net Type"},
    {UiText::HelpLocalPort, "helpLocalPort", "TCP 客户端模式下随即本地端口号，1：随机 0: 不随机",
     "TCP Client Mode,local port,1:Random 0:Fixed"},
    {UiText::HelpDestType, "helpDestType", "通过IP还是域名去连接设备", "Connect Target by IP or domain"},
    {UiText::HelpDestIp, "helpDestIp", "目的IP地址", "Destionation Ip"},
    {UiText::HelpDestPort, "helpDestPort", "目标设备的端口号", "Target Device Port"},
    {UiText::HelpBaud, "helpBaud", "串口波特率: 300---921600bps", "Serial Port Baud:300---921600bps"},
    {UiText::HelpDataBits, "helpDataBits", "串口数据位: 5---8位", "Serial Data Bit: 5---8"},
    {UiText::HelpStopBits, "helpStopBits", "串口停止位: 0表示1个停止位; 1表示1.5个停止位; 2表示2个停止位",
     "Serial Stop Bit: 0 means One Stop Bit; 1 means 1.5 Stop Bit; 2 means 2 Stop Bit"},
    {UiText::HelpParity, "helpParity",
     "串口校验位: 0表示奇校验; 1表示偶校验; 2表示标志位(MARK,置1); 3表示空白位(SPACE,清0)",
     "Serial Parity: 0 means ODD; 1 means Even; 2 means MARK; 3 means SPACE"},
    {UiText::HelpLinkLoss, "helpLinkLoss", "网络物理断开时，1表示模块关闭所有Socket,0表示模块不动作",
     "When Connection is cut, 1 means Socket closes,0 means doing nothing"},
    {UiText::HelpPackLength, "helpPackLength", "串口RX数据与网络数据转发时的打包长度，最大1024",
     "Serial RX to Network Pack Length, 1024 maximum"},
    {UiText::HelpPackTimeout, "helpPackTimeout", "串口RX数据打包转发的最大等待时间,单位为: 10ms,0则表示关闭超时功能",
     "Serial RX to Network Pack maximum waiting time, uint: 10ms,0 means turning off this function"},
    {UiText::HelpRetry, "helpRetry", "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数", nullptr},
    {UiText::HelpClearBuffer, "helpClearBuffer",
     "串口复位操作: 0表示不清空串口数据缓冲区; 1表示连接时清空串口数据缓冲区",
     "Serial Reset Function: 0 means not clearing serial buffer; 1 means clearing serial buffer when socket connects"},
    {UiText::HelpDomain, "helpDomain", "域名", nullptr},

    {UiText::Filter, "filter", "筛选", "Filter"},
    {UiText::ListShown, "listShown", "设备列表：%1 / %2", "Module List: %1 of %2"},
    {UiText::ApplyToSelected, "applyToSelected", "应用到所选…", "Apply to Selected…"},
    {UiText::ExportList, "exportList", "导出列表…", "Export List…"},
    {UiText::CsvFiles, "csvFiles", "CSV 文件 (*.csv)", "CSV Files (*.csv)"},
    {UiText::ExportOk, "exportOk", "导出成功：%1", "Exported: %1"},
    {UiText::ExportFailed, "exportFailed", "导出失败：%1", "Export Failed: %1"},
    {UiText::MarkDuplicateIp, "markDuplicateIp", "IP地址与其他模块重复", "IP address used by another module"},
    {UiText::MarkOtherSubnet, "markOtherSubnet", "模块不在网卡所在网段", "Module outside the adapter's network"},
    {UiText::ModuleDown, "moduleDown", "模块无应答", "Module no longer answering"},
    {UiText::AllAdapters, "allAdapters", "所有网卡", "All adapters"},
    {UiText::RowAdapter, "rowAdapter", "网卡：%1", "Adapter: %1"},
    {UiText::ReadOkOn, "readOkOn", "获取配置成功 (网卡 %1)", "Get Config Success! (adapter %1)"},
    {UiText::ReadFailedOn, "readFailedOn", "获取配置失败 (网卡 %1)", "Get Config Failed! (adapter %1)"},

    {UiText::FixOnPage, "fixOnPage", "在“%1”中把%2设为%3", "in “%1”, set %2 to %3"},
    {UiText::FixOnWindow, "fixOnWindow", "把%1设为%2", "set %1 to %2"},
    {UiText::FixTick, "fixTick", "勾选%1", "tick %1"},
    {UiText::FixValueFreeIn, "fixValueFreeIn", "%1 中未用的地址", "a free address in %1"},
    {UiText::FixValueUnique, "fixValueUnique", "其他模块未用的地址", "an address no other module uses"},
    {UiText::FixValueHostAddress, "fixValueHostAddress", "本机的一个地址", "one of this host's addresses"},
    {UiText::FixValueAddress, "fixValueAddress", "一个IP地址", "an IP address"},
    {UiText::FixValueDevice, "fixValueDevice", "串口设备所用的值", "what the serial device uses"},
    {UiText::FixAlsoCheck, "fixAlsoCheck", "（同时检查%1）", " (check %1 too)"},
    {UiText::FixListSeparator, "fixListSeparator", "、", ", "},
    {UiText::FixClauseSeparator, "fixClauseSeparator", "，", ", "},
    {UiText::FixQuoted, "fixQuoted", "“%1”", nullptr},
    {UiText::FixReadFirst, "fixReadFirst", "双击设备列表中的 %1，", "double-click %1 in the module list, "},
    {UiText::FixThenClick, "fixThenClick", "，然后点击“%1”", ", then click “%1”"},
    {UiText::FixOtherwise, "fixOtherwise", "；或者：%1", "; or: %1"},
    {UiText::OptionSeconds, "optionSeconds", "应为 %1 到 %2 秒", "expected seconds from %1 to %2"},
    {UiText::OptionWholeNumber, "optionWholeNumber", "应为 %1 到 %2 的整数", "expected a whole number from %1 to %2"},
    {UiText::OptionMac, "optionMac", "应为六组十六进制数，例如 02:0d:00:00:00:01 或 02-0D-00-00-00-01",
     "expected six hexadecimal pairs such as 02:0d:00:00:00:01 or 02-0D-00-00-00-01"},
    {UiText::OptionText, "optionText", "应为文本", "expected a text"},
    {UiText::OptionUnknownKey, "optionUnknownKey", "未知的选项", "unknown key"},
    {UiText::OptionChooseOne, "optionChooseOne", "%1 和 %2 只能选一个", "%1 and %2: choose one"},

    {UiText::LanguageLabel, "languageLabel", "语言", "Language"},
    {UiText::LanguageEnglish, "languageEnglish", "English", nullptr},
    {UiText::LanguageChinese, "languageChinese", "中文", nullptr},
    {UiText::SignInHint, "signInHint", "请打开服务启动时打印的地址以登录。",
     "Open the address printed at the server's start to sign in."},
    {UiText::TokenWrong, "tokenWrong", "此地址中的令牌不是本服务器的。",
     "The token in this address is not this server's."},
    {UiText::SavePassword, "savePassword", "保存密码", "Save the password"},
    {UiText::StaleConfig, "staleConfig", "模块的配置在读取之后已被更改，未写入。",
     "The module's configuration changed since it was read; nothing was written."},
    {UiText::ChangedOnModule, "changedOnModule", "模块上已更改：", "Changed on the module:"},
    {UiText::ReadAgain, "readAgain", "重新读取", "Read Again"},
    {UiText::NoChanges, "noChanges", "没有更改", "No changes"},
};

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
    return std::size(kTexts) == static_cast<std::size_t>(UiText::Count_);
}
static_assert(InEnumOrder(), "one entry per text, in the order of the enum");

}  // namespace

std::span<const UiTextEntry> UiTexts() { return kTexts; }

const char* UiTextIn(UiText id, Language language) {
    const UiTextEntry& e = kTexts[static_cast<std::size_t>(id)];
    return language == Language::Chinese || !e.en ? e.zh : e.en;
}

const UiTextEntry* FindUiText(std::string_view key) {
    for (const UiTextEntry& e : kTexts)
        if (e.key == key) return &e;
    return nullptr;
}

std::string UiFieldName(UiText label, Language language) {
    if (label == UiText::RetryLabel) return UiTextIn(UiText::RetryFieldName, language);
    std::string name = UiTextIn(label, language);
    // ASCII colon and blank, and the full-width colon (3 bytes in UTF-8).
    constexpr std::string_view kWideColon = "\xEF\xBC\x9A";
    for (;;) {
        if (!name.empty() && (name.back() == ':' || name.back() == ' ')) {
            name.pop_back();
        } else if (name.size() >= kWideColon.size() && name.ends_with(kWideColon)) {
            name.resize(name.size() - kWideColon.size());
        } else {
            return name;
        }
    }
}

}  // namespace orb::config
