// Texts and control ids shared by the operations (search, read, write,
// factory reset) and their reply handlers. Every text is a Chinese/English
// pair picked when it is used; the socket messages and "isOld" exist in
// English only and come from elsewhere.
#pragma once

#include <QString>
#include <array>

namespace orb::ui {
class DialogBase;
}

namespace orb::app {

struct TextPair {
    const char* zh;
    const char* en;
};

namespace texts {
// Status line.
inline constexpr TextPair kSearching{"正在搜索设备.....", "Searching Device....."};
inline constexpr TextPair kSearchFinished{"设备搜索完成!", "Searching Finished!"};
inline constexpr TextPair kReadOk{"获取配置成功", "Get Config Success!"};
inline constexpr TextPair kReadFailed{"获取配置失败", "Get Config Failed!"};
inline constexpr TextPair kWriteAllOk{"配置成功,设备正在复位中,请稍后操作!",
                                      "Config Success,device is rebooting,please operate later!"};
inline constexpr TextPair kWriteBasicOk{"基础配置成功,设备正在复位中,请稍后操作!",
                                        "Basic Setting success,rebooting,please opearate later!"};
inline constexpr TextPair kWritePort1Ok{"端口1配置成功!", "Port 1 Config Success!"};
inline constexpr TextPair kWritePort2Ok{"端口2配置成功!", "Port 2 Config Success!"};
inline constexpr TextPair kWriteFailed{"配置失败", "Get Config Failed"};
inline constexpr TextPair kRebootDone{"重启完成!", "Rebooting finished!"};
inline constexpr TextPair kResetOk{"复位成功", "Reset Success"};
// Message boxes.
inline constexpr TextPair kChooseModule{
    "请现在模块列表中选择一个模块,若模块列表中没有模块，请先搜索模块",
    "Please choose one module from module list,if there is none,please search first"};
inline constexpr TextPair kBadParameters{"设置参数不正确,请检查!", "Pamameters not correct,please check!"};
inline constexpr TextPair kNameTooLong{"设备名: 最多%1个字节!", "Name: at most %1 bytes!"};
inline constexpr TextPair kNotANumber{": 必须是十进制无符号整数!", ": must be an unsigned decimal number!"};
// Announces a legacy module before its factory reset (English only).
inline constexpr const char* kIsOld = "isOld";
}  // namespace texts

// Control ids the operations enable, disable, show and hide.
namespace op_id {
inline constexpr int kSetAll = 1013;
inline constexpr int kSearch = 1014;
inline constexpr int kDeviceList = 1017;
inline constexpr int kReset = 1018;
inline constexpr int kAdapterSelector = 1043;
inline constexpr int kPort2Switch = 1117;
inline constexpr int kSetBasic = 1126;
inline constexpr int kSingleTabs = 1097;
inline constexpr int kDualTabs = 1098;
inline constexpr int kNameEdit = 1053;
// The rows only current modules have: label, check box, help label.
inline constexpr std::array<int, 9> kCurrentOnlyRows{1128, 1057, 1109, 1129, 1116, 1115, 1130, 1063, 1114};
// The module MAC boxes, first byte first.
inline constexpr std::array<int, 6> kMacBoxes{1054, 1067, 1086, 1087, 1088, 1089};
// Locked while a written module reboots (1127 on each page as well).
inline constexpr std::array<int, 5> kRebootLocked{kDeviceList, kSearch, kReset, kSetBasic, kSetAll};
}  // namespace op_id

// The member of the pair for the language in use.
QString Text(const TextPair& pair);
// The status line: prefix and the text of the pair (any thread).
void SetStatusText(ui::DialogBase& window, const TextPair& pair);
// The status line with its prefix only, as every operation starts.
void ClearStatus(ui::DialogBase& window);

}  // namespace orb::app
