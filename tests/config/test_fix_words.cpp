// A fix in the window's words, in both languages: the page a field is on, its
// caption, the value wanted and the button that writes it.
#include <gtest/gtest.h>

#include "config/fix_words.h"

namespace orb::test {
namespace {

// A fix in the window's words, byte for byte in both languages: the module to
// read, the page, the fields by their captions, the value, the button; a host
// command as it is. No command of the command line.
TEST(FixWords, NameTheWindowsPagesFieldsAndButtons) {
    struct Case {
        const char* name;
        config::Fix fix;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {"other subnet",
         config::Fix{.advice = "give it a free address in 192.168.5.0/24",
                     .module = "02:00:00:00:00:03",
                     .changes = {{"ip", config::Wanted::FreeAddressIn, "192.168.5.0/24"}},
                     .alsoCheck = {"mask", "gateway"},
                     .otherwise = "route to its network"},
         "double-click 02:00:00:00:00:03 in the module list, in “Basic”, set “设备IP” to a free address in "
         "192.168.5.0/24 (check “Mask”, “GateWay” too), then click “Set ALL”; or: route to its network",
         "双击设备列表中的 02:00:00:00:00:03，在“基础设置”中把“设备IP”设为192.168.5.0/24 "
         "中未用的地址（同时检查“子网掩码”、"
         "“网关”），然后点击“配置设备参数”；或者：route to its network"},
        {"port 2 off",
         config::Fix{.advice = "turn it on",
                     .module = "02:00:00:00:00:09",
                     .changes = {{"port2Enabled", config::Wanted::Exact, "true"}}},
         "double-click 02:00:00:00:00:09 in the module list, tick “启用端口2”, then click “Set ALL”",
         "双击设备列表中的 02:00:00:00:00:09，勾选“启用端口2”，然后点击“配置设备参数”"},
        {"framing of port 2",
         config::Fix{.advice = "set the module to the device's framing",
                     .changes = {{"port2.baudRate", config::Wanted::DeviceSetting, {}},
                                 {"port2.dataBits", config::Wanted::DeviceSetting, {}},
                                 {"port2.parity", config::Wanted::DeviceSetting, {}},
                                 {"port2.stopBits", config::Wanted::DeviceSetting, {}}}},
         "in “Port 2”, set “Baud”, “Data Bit”, “Parity”, “Stop Bit” to what the serial device uses, then "
         "click “Set ALL”",
         "在“端口2”中把“串口波特率”、“串口数据位”、“串口校验位”、“串口停止位”设为串口设备所用的值，然后点击“配置设备参"
         "数”"},
        {"a legacy module's destination", config::Fix{.changes = {{"destIp", config::Wanted::HostAddress, {}}}},
         "in “Port 1”, set “Dest IP” to one of this host's addresses, then click “Set ALL”",
         "在“端口1”中把“目的IP”设为本机的一个地址，然后点击“配置设备参数”"},
        {"host command", config::Fix{.command = "nft delete rule inet f in handle 2"},
         "nft delete rule inet f in handle 2", "nft delete rule inet f in handle 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(config::FixWords(c.fix, config::Language::English), c.en);
        EXPECT_EQ(config::FixWords(c.fix, config::Language::Chinese), c.zh);
    }
}

TEST(FixWords, AValueHoldingAPlaceholderStaysAsItIs) {
    const config::Fix fix{.changes = {{"name", config::Wanted::Exact, "%2 and %1"}}};
    EXPECT_EQ(config::FixWords(fix, config::Language::English),
              "in “Basic”, set “Name” to “%2 and %1”, then click “Set ALL”");
}

}  // namespace
}  // namespace orb::test
