// The main window before any operation: frame, captions and accessible names
// in both languages, rectangles from dialog units, the start state of every
// control, the keys, the About entry, field help, the adapter selector and
// the language rule.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "gui/dialogs/about_dialog.h"
#include "gui/layout.h"
#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/help_label.h"
#include "gui/widgets/ip_field.h"
#include "gui/widgets/port_tabs.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::Text;

// The parameter is the language: true for Chinese, false for English.
class BothLanguages : public ::testing::TestWithParam<bool> {
protected:
    // The language is global to the process and outlives the window: makeWindow restores LC_ALL
    // before it returns, yet isChinese() still answers for the window just made. Without this
    // reset, a later test that compares texts would depend on which one ran before it.
    void TearDown() override { gui::setChinese(false); }
};

TEST_P(BothLanguages, FrameCaptionsAndAccessibleNames) {
    const bool zh = GetParam();
    auto w = makeWindow(zh);
    EXPECT_EQ(gui::isChinese(), zh);
    EXPECT_EQ(w->windowTitle(), zh ? QStringLiteral("网络配置工具") : QStringLiteral("Orb Tallix Configure"));
    // Sizes are given in dialog units and turned into pixels through the window's own font, so the
    // expected numbers follow the font and not a fixed pixel size.
    const gui::layout::DialogUnits units(w->font());
    EXPECT_EQ(w->size(), units.size(431, 344));
    EXPECT_EQ(w->minimumSize(), units.size(431, 344)) << "it grows from its default size, never below it";
    EXPECT_EQ(w->font().family(), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(w->searchButton()->geometry(), units.toPixels({10, 145, 212, 22}));
    EXPECT_EQ(w->setAllButton()->geometry(), units.toPixels({238, 294, 187, 23}));

    // Picks the expected text for the language under test. Rows that use QStringLiteral directly
    // expect the same text in both languages.
    const auto t = [zh](const char* c, const char* e) { return QString::fromUtf8(zh ? c : e); };
    // A row with a caption must hold a button, because the loop below casts the widget to
    // QAbstractButton and reads its text. Leave the caption empty for edits, lists, tab controls
    // and other widgets.
    const struct {
        QWidget* widget;
        QString caption;  // empty: no caption to check
        QString name;
    } cases[] = {
        {w->refreshButton(), t("刷新网卡", "Refresh"), t("刷新网卡", "Refresh")},
        {w->searchButton(), t("搜索设备", "Search"), t("搜索设备", "Search")},
        {w->resetButton(), t("恢复出厂设置", "Reset"), t("恢复出厂设置", "Reset")},
        {w->loadButton(), t("加载配置文件", "Load Config"), t("加载配置文件", "Load Config")},
        {w->saveButton(), t("保存配置文件", "Save Config"), t("保存配置文件", "Save Config")},
        {w->setAllButton(), t("配置设备参数", "Set ALL"), t("配置设备参数", "Set ALL")},
        {w->port2Switch(), QStringLiteral("启用端口2"), QStringLiteral("启用端口2")},
        {w->adapterSelector(), {}, t("适配器:", "Adapter:")},
        {w->moduleList(),
         {},
         t("设备列表(双击设备列表中的模块，可以获取对应设备的配置)", "Module List(Double Click to get configuration)")},
        {w->basicPage().nameEdit(), {}, t("设备名：", "Name:")},
        {w->basicPage().dhcpBox(), t("开启", "On"), t("DHCP： 开启", "DHCP： On")},
        {w->basicPage().serialNegoBox(), t("开启", "On"), t("串口协商配置： 开启", "Serial Nego: On")},
        {w->basicPage().ipField(), {}, QStringLiteral("设备IP：")},
        {w->basicPage().maskField()->octetEdit(3), {}, t("子网掩码： 第4段", "Mask: octet 4")},
        {w->singleTabs(), {}, t("端口", "Ports")},
        {w->singlePage().modeBox(), {}, t("网络模式：", "Mode:")},
        {w->singlePage().randomBox(), t("随机", "Random:"), t("随机", "Random:")},
        {w->singlePage().localPortEdit(), {}, t("本地端口：", "Local Port:")},
        {w->singlePage().destIpField()->octetEdit(0), {}, t("目的IP： 第1段", "Dest IP: octet 1")},
        {w->singlePage().retryEdit(), {}, QStringLiteral("最大重试次数：")},
        {w->singlePage().clearBufferBox(), t("清空串口数据缓冲区", "Clear Buff"),
         t("清空串口数据缓冲区", "Clear Buff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.widget->accessibleName(), c.name);
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(qobject_cast<QAbstractButton*>(c.widget)->text(), c.caption);
        }
    }
    EXPECT_EQ(w->statusLine()->text(), t("操作状态:", "Operation Status:"));
    EXPECT_EQ(w->singleTabs()->tabBar()->tabText(0), t("端口1", "Port 1"));
    EXPECT_EQ(w->dualTabs()->tabBar()->count(), 0) << "the two-port pages wait for their first use";
    // Called for its effect: the first use creates the two-port pages and fills both tabs, so it
    // must come after the count of 0 above and before the tab texts and the help labels are
    // checked.
    w->dualPage1();
    EXPECT_EQ(w->dualTabs()->tabBar()->tabText(0), t("端口1", "Port 1"));
    EXPECT_EQ(w->dualTabs()->tabBar()->tabText(1), t("端口2", "Port 2"));
    const QStringList headings{t("设备名", "Name"), t("设备IP", "IP"), t("设备MAC", "MAC"), t("版本", "Ver")};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(w->modules().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headings[c]);
        EXPECT_EQ(w->moduleList()->columnWidth(c), gui::ModuleListModel::columnWidth(c));
    }
    // Every help label is named by the field it explains and has a text.
    const auto helps = w->findChildren<gui::widgets::HelpLabel*>();
    // 51 labels: six on the basic settings, and fifteen on each of three port pages, namely the
    // single one and the two made by the dualPage1() call above.
    EXPECT_EQ(helps.size(), 6 + 3 * 15);
    // Has to be alive while the clicks are emitted, since it records the message boxes that would
    // otherwise wait for a user.
    FakeUiServices services;
    for (gui::widgets::HelpLabel* help : helps) {
        EXPECT_TRUE(help->accessibleName().startsWith(t("帮助：", "Help: "))) << help->accessibleName().toStdString();
        // Emptied before each click, so that a size of 1 means this label opened exactly one box.
        // The size is asserted because messages[0] is read right after it.
        services.Clear();
        emit help->clicked();
        ASSERT_EQ(services.messages.size(), 1u) << help->accessibleName().toStdString();
        EXPECT_FALSE(services.messages[0].text.isEmpty());
        EXPECT_EQ(services.messages[0].title, w->windowTitle());
    }
}

// Runs the test with false and then true, and names the runs English and Chinese in place of the
// default indexes.
INSTANTIATE_TEST_SUITE_P(Window, BothLanguages, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

TEST(Window, StartState) {
    auto w = makeWindow(false);
    // isVisible() is false for every child of a window that is not shown, so without this the
    // checks for hidden controls would prove nothing and the one for the single tabs would fail.
    w->show();
    EXPECT_FALSE(w->port2Switch()->isVisible());
    EXPECT_TRUE(w->singleTabs()->isVisible());
    EXPECT_FALSE(w->dualTabs()->isVisible());
    EXPECT_EQ(w->block(), proto::DeviceConfig()) << "a zero block";
    EXPECT_EQ(w->adapterSelector()->currentText(), QStringLiteral("1.Loopback (lo)"));
    EXPECT_EQ(w->runner().engine().HostIp(), "127.0.0.1");
    EXPECT_EQ(w->adapterSelector()->toolTip(), QStringLiteral("IP:127.0.0.1, MAC: 02:48:4F:53:54:01"));

    // Taking the addresses of the dual pages also creates them. All three pages must start alike,
    // except for the two boxes compared at the end of the loop.
    for (gui::pages::PortPage* page : {&w->singlePage(), &w->dualPage1(), &w->dualPage2()}) {
        SCOPED_TRACE(page->record());
        EXPECT_EQ(page->modeBox()->currentText(), QStringLiteral("TCP SERVER"));
        EXPECT_EQ(page->baudBox()->selection(), -1);
        EXPECT_EQ(page->localPortEdit()->text(), QStringLiteral("0"));
        // isVisibleTo(page) asks whether the field would show if its page did. The dual pages sit
        // in a hidden tab control, where plain isVisible() would be false whatever state the field
        // has.
        EXPECT_FALSE(page->retryEdit()->isVisibleTo(page));
        EXPECT_FALSE(page->domainEdit()->isVisibleTo(page));
        // The casts give the braced list a single element type; pointers to different widget
        // classes would not let the loop deduce one.
        for (QWidget* off : {static_cast<QWidget*>(page->randomBox()), static_cast<QWidget*>(page->destTypeBox()),
                             static_cast<QWidget*>(page->destIpField()), static_cast<QWidget*>(page->destPortEdit())})
            EXPECT_FALSE(off->isEnabled());
        // Clearing the buffer and closing the connection can be set on the single page and on port
        // 1, but are disabled on the port 2 page.
        const bool port2 = page->record() == gui::pages::PortPage::kPort2Record;
        EXPECT_EQ(page->clearBufferBox()->isEnabled(), !port2);
        EXPECT_EQ(page->closeConnectionBox()->isEnabled(), !port2);
    }
}

TEST(Window, EnterKeepsTheWindowEscapeClosesItF1OpensAbout) {
    auto w = makeWindow(false);
    w->show();
    // Counts over the whole test. Exactly 1 at the end means that Escape closed the window and
    // that neither the Enter keys nor the About dialog did so earlier.
    QSignalSpy rejected(w.get(), &QDialog::rejected);
    // Return is the main key and Enter the one on the keypad. QDialog takes either as a press of
    // its default button, so both are tried, from fields on different pages.
    QTest::keyClick(w->basicPage().nameEdit(), Qt::Key_Return);
    QTest::keyClick(w->singlePage().localPortEdit(), Qt::Key_Enter);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->aboutAction()->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(w->aboutAction()->text(), QStringLiteral("关于 OrbTallixConfig(&A)..."));

    bool aboutShown = false;
    // Queued before the trigger because trigger() returns only after the modal dialog is closed;
    // the lambda runs inside the dialog's own event loop, looks at it and clicks OK. If no About
    // dialog is active, aboutShown stays false and the check after the trigger fails.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<gui::dialogs::AboutDialog*>(QApplication::activeModalWidget());
        if (!about) return;
        aboutShown = about->windowTitle() == QStringLiteral("关于 OrbTallixConfig") &&
                     about->okButton()->text() == QStringLiteral("确定") && about->okButton()->isDefault() &&
                     about->iconLabel()->accessibleName() == QStringLiteral("OrbTallixConfig");
        about->okButton()->click();
    });
    w->aboutAction()->trigger();
    EXPECT_TRUE(aboutShown);

    QTest::keyClick(w->singlePage().localPortEdit(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(w->isVisible());
}

TEST(Window, AdapterChoiceStoresThatAdapterAndRefreshListsAfresh) {
    // A copy of the loopback adapter, so the interface stays lo; only the description, the
    // hardware address and the IP tell the two apart. Its number is still 1, so the "2." expected
    // below does not come from the number passed in.
    net::Adapter second = loopbackAdapter();
    second.description = "Second lo";
    second.hardwareAddress = {0x02, 0, 0, 0, 0, 0x02};
    second.ipv4 = "127.0.0.2";
    auto w = makeWindow(false, loopbackEngine(), {loopbackAdapter(), second});
    ASSERT_EQ(w->adapterSelector()->count(), 3);  // "All adapters" first
    EXPECT_EQ(w->adapterSelector()->itemText(2), QStringLiteral("2.Second lo"));
    w->adapterSelector()->select(2);
    // The test calls the handler itself after select(), in place of a user's choice. The host IP
    // must then be that of entry 2, the second adapter, because entry 0 stands for all adapters.
    w->onAdapterChosen();
    EXPECT_EQ(w->runner().engine().HostIp(), "127.0.0.2");
    EXPECT_EQ(w->adapterSelector()->accessibleDescription(), QStringLiteral("IP:127.0.0.2, MAC: 02:00:00:00:00:02"));
    // The provider returns the same two adapters again. A count of 3 and not 5 shows that the old
    // entries were dropped first. The selection goes back to entry 0, for which the engine uses
    // the first adapter's IP.
    w->onRefreshAdaptersClicked();
    EXPECT_EQ(w->adapterSelector()->count(), 3);
    EXPECT_EQ(w->adapterSelector()->selection(), 0);
    EXPECT_EQ(w->runner().engine().HostIp(), "127.0.0.1");
}

TEST(Language, ChineseOnlyForZhCn) {
    // The first variable that is set and not empty decides alone, in the order of the columns;
    // nullptr means unset. So en_US in LC_ALL wins over zh_CN in the other two, while an empty
    // LC_ALL passes the choice on to LC_MESSAGES. After zh_CN only the end, a dot or an at sign is
    // accepted, which is why zh_CNX is not Chinese.
    const struct {
        const char *lcAll, *lcMessages, *lang;
        bool chinese;
    } cases[] = {
        {"zh_CN.UTF-8", nullptr, nullptr, true},
        {"zh_CN", nullptr, nullptr, true},
        {"zh_CN.GB18030", nullptr, nullptr, true},
        {"zh_CN@pinyin", nullptr, nullptr, true},
        {"zh_TW.UTF-8", nullptr, nullptr, false},
        {"zh_CNX", nullptr, nullptr, false},
        {"en_US.UTF-8", "zh_CN", "zh_CN", false},
        {"", "zh_CN.UTF-8", "en_US", true},
        {nullptr, nullptr, "zh_CN.UTF-8", true},
        {nullptr, nullptr, nullptr, false},
        {"C", nullptr, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::localeIsChinese({c.lcAll, c.lcMessages, c.lang}), c.chinese)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
}

TEST(Language, TextsWithoutEnglishShowChineseInBoth) {
    for (Text id : {Text::DhcpLabel, Text::IpLabel, Text::Port2Switch, Text::RetryLabel, Text::HelpRetry})
        EXPECT_EQ(gui::textIn(id, false), gui::textIn(id, true));
    // The counterpart to the loop: a text that has English must give it, so a textIn() that
    // ignored its flag would not pass.
    EXPECT_EQ(gui::textIn(Text::Search, false), QStringLiteral("Search"));
    // Each x is one byte in UTF-8, so 600 of them exceed the limit and the result is cut to 499
    // bytes.
    EXPECT_EQ(gui::MainWindow::statusText(QString(600, u'x')).toUtf8().size(), 499) << "the line holds 500 bytes";
}

}  // namespace
}  // namespace orb::test
