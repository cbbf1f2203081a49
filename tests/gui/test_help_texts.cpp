// Field help: the texts by window, id and language, and one text for every
// "(?)" label of both window templates.
#include <gtest/gtest.h>

#include <set>

#include "app/main_dlg.h"
#include "ui/help_texts.h"
#include "ui/port_dlg.h"

namespace orb::ui {
namespace {

// Checks the field help from two sides. A table compares texts looked up by window, id and
// language with their exact wording, and the two dialog templates are walked to collect the ids of
// their help labels, which must match the ids that have texts. Ids are unique only within a
// window: 1104 means one thing in the main window and another on the port page, so a lookup needs
// both.
enum class Window { Main, Port };

struct HelpCase {
    Window window;
    int id;
    // The language asked for, not that of the text: {Main, 1099, false} expects Chinese, as that
    // entry has no English wording.
    bool chinese;
    const char* text;
};

// Both languages, the Chinese-only texts in English mode, the trailing
// blanks, and the overlapping ids of the two windows.
const HelpCase kHelpCases[] = {
    {Window::Main, 1104, false, "Module Name"},
    {Window::Main, 1104, true, "设备名称"},
    {Window::Main, 1106, true, "设备IP地址"},
    {Window::Main, 1106, false, "Module IP"},
    {Window::Main, 1099, false, "设备类型"},
    {Window::Main, 1103, false, "软件版本号"},
    {Window::Main, 1109, false, "Whether Turn on DHCP "},
    {Window::Main, 1114, false, "Whether Serial can enter Configuration mode by Shaking Hands "},
    {Window::Main, 1115, true, "是否开启用户名密码认证"},
    {Window::Main, 1115, false, "Whether Turn on Use and Password Verify"},
    {Window::Port, 1099, false, "Port Net Type"},
    {Window::Port, 1099, true, "端口网络模式"},
    {Window::Port, 1098, false, "该端口是否启用"},
    {Window::Port, 1102, false, "Destionation Ip"},
    {Window::Port, 1106, false, "Serial Stop Bit: 0 means One Stop Bit; 1 means 1.5 Stop Bit; 2 means 2 Stop Bit"},
    {Window::Port, 1111, false, "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数"},
    {Window::Port, 1111, true, "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数"},
    {Window::Port, 1113, false, "域名功能启用标志，1：启用 2：不启用"},
    {Window::Port, 1114, false, "域名"},
    {Window::Port, 1116, false, "DNS 端口"},
};

TEST(HelpTexts, ByWindowIdAndLanguage) {
    for (const HelpCase& c : kHelpCases) {
        const QString shown = c.window == Window::Main ? MainHelpText(c.id, c.chinese) : PortHelpText(c.id, c.chinese);
        EXPECT_EQ(shown, QString::fromUtf8(c.text))
            << (c.window == Window::Main ? "main " : "port ") << c.id << (c.chinese ? " zh" : " en");
    }
}

TEST(HelpTexts, UnknownIdsHaveNone) {
    // The ids tried lie just outside the ranges: main help covers 1099 to 1115, port help 1098 to
    // 1116.
    EXPECT_TRUE(MainHelpText(1098, false).isEmpty());  // a port-page id only
    EXPECT_TRUE(MainHelpText(1116, true).isEmpty());
    EXPECT_TRUE(PortHelpText(1097, false).isEmpty());
}

std::set<int> HelpLabelsOf(const DialogTemplate& t) {
    std::set<int> ids;
    for (const ControlTemplate& c : t.controls)
        if (c.kind == Kind::HelpLabel) ids.insert(c.id);
    return ids;
}

TEST(HelpTexts, EveryHelpLabelHasATextAndNoTextLacksALabel) {
    const struct {
        const DialogTemplate& tmpl;
        // The two lookups have the same signature, so one loop can serve both windows.
        const HelpEntry* (*find)(int);
        int first, last;
    } windows[] = {
        {app::MainDialogTemplate(), &FindMainHelp, 1099, 1115},
        {PortDialogTemplate(), &FindPortHelp, 1098, 1116},
    };
    for (const auto& w : windows) {
        std::set<int> expected;
        // Both ends count: 17 ids for the main window, 19 for the port page.
        for (int id = w.first; id <= w.last; ++id) expected.insert(id);
        // Comparing whole sets catches a missing label as well as one outside the range.
        EXPECT_EQ(HelpLabelsOf(w.tmpl), expected) << w.tmpl.id;
        for (int id : expected) {
            const HelpEntry* e = w.find(id);
            // An ASSERT, because e is dereferenced next.
            ASSERT_NE(e, nullptr) << w.tmpl.id << " " << id;
            // Only the Chinese text is required; it also stands in where there is no English one.
            EXPECT_NE(std::string(e->zh), "") << id;
        }
    }
}

}  // namespace
}  // namespace orb::ui
