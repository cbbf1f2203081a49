// The main window after its initialisation, in both languages: every control
// of template 102 with its id, kind, caption and first state; the window's
// frame, list columns and start state; keys, closing, the About box, the
// member refresh and the shut-down during a transaction.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "app/about_dlg.h"
#include "app/language.h"
#include "app/main_dlg.h"
#include "main_window_fixture.h"
#include "ui/help_label.h"
#include "ui/ip_address.h"
#include "ui/list_view.h"
#include "ui/port_tab_ctrl.h"

namespace orb::app {
namespace {

using test::MakeMainWindow;

// Widget kinds that HasKind tells apart, finer than the Qt classes: plain and help labels differ,
// as do normal and password edits.
enum class Is { Label, Help, Group, Edit, Password, Check, Button, Combo, Ip, List, Tabs };

// Tests the widget's run-time class and, where that is not enough, a property. Label refuses a
// HelpLabel, and Edit and Password are both QLineEdit split by echo mode. The static_casts are
// reached only after the qobject_cast on the same line succeeded. A null widget matches no kind.
bool HasKind(QWidget* w, Is kind) {
    switch (kind) {
    case Is::Label: return qobject_cast<QLabel*>(w) && !qobject_cast<ui::HelpLabel*>(w);
    case Is::Help: return qobject_cast<ui::HelpLabel*>(w) != nullptr;
    case Is::Group: return qobject_cast<QGroupBox*>(w) != nullptr;
    case Is::Edit: return qobject_cast<QLineEdit*>(w) && static_cast<QLineEdit*>(w)->echoMode() == QLineEdit::Normal;
    case Is::Password:
        return qobject_cast<QLineEdit*>(w) && static_cast<QLineEdit*>(w)->echoMode() == QLineEdit::Password;
    case Is::Check: return qobject_cast<QCheckBox*>(w) != nullptr;
    case Is::Button: return qobject_cast<QPushButton*>(w) != nullptr;
    case Is::Combo: return qobject_cast<QComboBox*>(w) && static_cast<QComboBox*>(w)->isEditable();
    case Is::Ip: return qobject_cast<ui::IpAddressCtrl*>(w) != nullptr;
    case Is::List: return qobject_cast<ui::ListReportCtrl*>(w) != nullptr;
    case Is::Tabs: return qobject_cast<ui::CPortTabCtrl*>(w) != nullptr;
    }
    // Reached only for a value that is no enumerator. The switch has no default, so a compiler can
    // warn when a new kind lacks its case.
    return false;
}

// Whether a control lies within the window's client area or is parked off the page, as IsOffPage
// reports it.
enum Where { Visible, Outside };

// One row of the control table. Position and shown state are separate: 1090 is shown but lies
// outside, while 1098 lies inside but starts hidden. Neither can be seen by the user.
struct Expected {
    int id;
    Is kind;
    // A nullptr here skips the caption check, as for the adapter combo 1043, whose text depends on
    // the host. An empty string is still checked.
    const char* zh;
    const char* en;  // nullptr: the Chinese caption in both languages
    Where where;
    bool shown;
    bool enabled;
};

// As the window description gives them.
constexpr Expected kExpected[] = {
    {1144, Is::Label, "适配器:", "Adapter:", Visible, true, true},
    {1043, Is::Combo, nullptr, nullptr, Visible, true, true},  // lists the host's adapters
    {1044, Is::Button, "刷新网卡", "Refresh", Visible, true, true},
    {1145, Is::Group, "设备列表(双击设备列表中的模块，可以获取对应设备的配置)", "Module List(Double Click to get configuration)",
     Visible, true, true},
    {1017, Is::List, "", nullptr, Visible, true, true},
    {1014, Is::Button, "搜索设备", "Search", Visible, true, true},
    {1018, Is::Button, "恢复出厂设置", "Reset", Visible, true, true},
    {1016, Is::Button, "加载配置文件", "Load Config", Visible, true, true},
    {1015, Is::Button, "保存配置文件", "Save Config", Visible, true, true},
    {1146, Is::Group, "基础设置", "Basic", Visible, true, true},
    {1143, Is::Label, "设备名：", "Name:", Visible, true, true},
    {1053, Is::Edit, "", nullptr, Visible, true, true},
    {1128, Is::Label, "DHCP：", nullptr, Visible, true, true},
    {1057, Is::Check, "开启", "On", Visible, true, true},
    {1141, Is::Label, "设备IP：", nullptr, Visible, true, true},
    {1055, Is::Ip, "", nullptr, Visible, true, true},
    {1139, Is::Label, "子网掩码：", "Mask:", Visible, true, true},
    {1066, Is::Ip, "", nullptr, Visible, true, true},
    {1140, Is::Label, "网关：", "GateWay:", Visible, true, true},
    {1056, Is::Ip, "", nullptr, Visible, true, true},
    {1130, Is::Label, "串口协商配置：", "Serial Nego:", Visible, true, true},
    {1063, Is::Check, "开启", "On", Visible, true, true},
    {1104, Is::Help, "(?)", nullptr, Visible, true, true},
    {1109, Is::Help, "(?)", nullptr, Visible, true, true},
    {1106, Is::Help, "(?)", nullptr, Visible, true, true},
    {1108, Is::Help, "(?)", nullptr, Visible, true, true},
    {1107, Is::Help, "(?)", nullptr, Visible, true, true},
    {1114, Is::Help, "(?)", nullptr, Visible, true, true},
    {1117, Is::Check, "启用端口2", nullptr, Visible, false, true},
    {1097, Is::Tabs, "", nullptr, Visible, true, true},
    {1098, Is::Tabs, "", nullptr, Visible, false, true},
    {1013, Is::Button, "配置设备参数", "Set ALL", Visible, true, true},
    {1036, Is::Label, "操作状态:", "Operation Status:", Visible, true, true},
    // Outside the visible area.
    {1090, Is::Edit, nullptr, nullptr, Outside, true, true},
    {1091, Is::Edit, nullptr, nullptr, Outside, true, true},
    {1092, Is::Edit, nullptr, nullptr, Outside, true, true},
    {1093, Is::Edit, nullptr, nullptr, Outside, true, true},
    {1094, Is::Edit, nullptr, nullptr, Outside, true, true},
    {1142, Is::Label, "MAC：", nullptr, Outside, true, true},
    {1054, Is::Edit, "", nullptr, Outside, true, false},
    {1067, Is::Edit, "", nullptr, Outside, true, false},
    {1086, Is::Edit, "", nullptr, Outside, true, false},
    {1087, Is::Edit, "", nullptr, Outside, true, false},
    {1088, Is::Edit, "", nullptr, Outside, true, false},
    {1089, Is::Edit, "", nullptr, Outside, true, false},
    {1058, Is::Edit, nullptr, nullptr, Outside, true, true},
    {1059, Is::Edit, "", nullptr, Outside, true, true},
    {1060, Is::Check, "开启", nullptr, Outside, true, true},
    {1061, Is::Password, "", nullptr, Outside, true, true},
    {1062, Is::Check, "开启", nullptr, Outside, true, true},
    {1129, Is::Label, "用户名认证:", "User Login:", Outside, true, true},
    {1116, Is::Check, "启用", "On", Outside, true, true},
    {1126, Is::Button, "基础设置", "Set Basic", Outside, true, true},
    {1099, Is::Help, "(?)", nullptr, Outside, true, true},
    {1100, Is::Help, "(?)", nullptr, Outside, true, true},
    {1101, Is::Help, "(?)", nullptr, Outside, true, true},
    {1102, Is::Help, "(?)", nullptr, Outside, true, true},
    {1103, Is::Help, "(?)", nullptr, Outside, true, true},
    {1105, Is::Help, "(?)", nullptr, Outside, true, true},
    {1110, Is::Help, "(?)", nullptr, Outside, true, true},
    {1111, Is::Help, "(?)", nullptr, Outside, true, true},
    {1112, Is::Help, "(?)", nullptr, Outside, true, true},
    {1113, Is::Help, "(?)", nullptr, Outside, true, true},
    {1115, Is::Help, "(?)", nullptr, Outside, true, true},
};

// Runs every test once per language; the parameter is true for Chinese. Each test gets a newly
// made window.
class MainWindowTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { dlg = MakeMainWindow(GetParam()); }
    // The window goes first, then the global language returns to English so that later tests do
    // not inherit Chinese. After a test that already reset dlg, the first step does nothing.
    void TearDown() override {
        dlg.reset();
        SetIsChinese(false);
    }
    bool Chinese() const { return GetParam(); }
    // The condition groups as (Chinese() || !en), so a row without an English text expects the
    // Chinese one in both runs: 1117 gives "启用端口2" either way, while 1014 gives "Search" in the
    // English run.
    QString Pick(const char* zh, const char* en) const { return QString::fromUtf8(Chinese() || !en ? zh : en); }
    // Needed before any isVisible() check, since a child of a hidden window never counts as
    // visible. A failed ASSERT here leaves only this helper, not the calling test.
    void ShowWindow() {
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    std::unique_ptr<CMainDlg> dlg;
};

TEST_P(MainWindowTest, EveryControlOfTheTemplateWithItsFirstState) {
    EXPECT_EQ(IsChinese(), Chinese());
    ShowWindow();
    const QRect client = dlg->rect();
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.id);
        QWidget* w = dlg->Item(e.id);
        // Fatal because the checks below use the widget; one missing id therefore ends the walk
        // through the table.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(HasKind(w, e.kind));
        if (e.zh) EXPECT_EQ(dlg->ItemText(e.id), Pick(e.zh, e.en));
        EXPECT_EQ(dlg->IsItemShown(e.id), e.shown);
        EXPECT_EQ(dlg->IsItemEnabled(e.id), e.enabled);
        EXPECT_EQ(dlg->IsOffPage(e.id), e.where == Outside);
        // Visible on screen needs both conditions. For 1014 both hold, 1098 fails on shown, and
        // 1090 fails on its position.
        EXPECT_EQ(w->isVisible(), e.where == Visible && e.shown);
        // geometry() is relative to the widget's parent, so comparing it with the window's own
        // rectangle fits controls that are direct children of the window.
        if (e.where == Visible) EXPECT_TRUE(client.contains(w->geometry()));
    }
}

// The accessible names are composed from neighbouring captions. A field takes its label's text, a
// check box adds its own caption after a space ("Serial Nego:" and "On" give "Serial Nego: On"),
// and a help mark puts "Help: " before the label it explains. 1117 has only its own caption.
TEST_P(MainWindowTest, FieldsAreNamedByTheirLabels) {
    const struct {
        int id;
        const char* zh;
        const char* en;
    } names[] = {
        {1043, "适配器:", "Adapter:"},
        {1017, "设备列表(双击设备列表中的模块，可以获取对应设备的配置)", "Module List(Double Click to get configuration)"},
        {1053, "设备名：", "Name:"},
        {1055, "设备IP：", nullptr},
        {1066, "子网掩码：", "Mask:"},
        {1056, "网关：", "GateWay:"},
        {1057, "DHCP： 开启", "DHCP： On"},
        {1063, "串口协商配置： 开启", "Serial Nego: On"},
        {1117, "启用端口2", nullptr},
        {1014, "搜索设备", "Search"},
        {1104, "帮助：设备名：", "Help: Name:"},
        {1114, "帮助：串口协商配置：", "Help: Serial Nego:"},
        {1090, "设备类型：", nullptr},
    };
    for (const auto& n : names) EXPECT_EQ(dlg->Item(n.id)->accessibleName(), Pick(n.zh, n.en)) << n.id;
    // The octet index starts at 0 while the spoken number starts at 1, and the field's label comes
    // first.
    EXPECT_EQ(dlg->IpField(1066)->OctetEdit(0)->accessibleName(),
              Chinese() ? QStringLiteral("子网掩码： 第1段") : QStringLiteral("Mask: octet 1"));
}

TEST_P(MainWindowTest, WindowFrameTitleAndSize) {
    EXPECT_EQ(dlg->windowTitle(), Pick("网络配置工具", "Orb Tallix Configure"));
    // The expected size is converted from dialog units by the window itself, so no pixel numbers
    // are fixed here.
    const QSize client = dlg->DialogUnitsToPixels(0, 0, 431, 344).size();
    EXPECT_EQ(dlg->size(), client);
    EXPECT_EQ(dlg->minimumSize(), client);  // not resizable
    EXPECT_EQ(dlg->maximumSize(), client);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg->windowIcon().pixmap(32, 32).isNull());
    // family() returns the requested name, not the font Qt finally picked, so this also holds on a
    // machine without that font.
    EXPECT_EQ(dlg->font().family(), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(dlg->font().pointSize(), 10);
}

TEST_P(MainWindowTest, DeviceListColumns) {
    ui::ListReportCtrl* list = dlg->m_deviceList;
    ASSERT_NE(list, nullptr);
    const struct {
        const char* zh;
        const char* en;
        int width;
    } columns[] = {{"设备名", "Name", 66}, {"设备IP", "IP", 110}, {"设备MAC", "MAC", 140}, {"版本", "Ver", 40}};
    // Fatal because the loop dereferences the header item of each of the four columns.
    ASSERT_EQ(list->ColumnCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->horizontalHeaderItem(i)->text(), Pick(columns[i].zh, columns[i].en));
        EXPECT_EQ(list->columnWidth(i), columns[i].width);
        // The mask drops the vertical alignment flags, so only the horizontal part is compared.
        EXPECT_EQ(list->horizontalHeaderItem(i)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    EXPECT_EQ(list->ItemCount(), 0);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_P(MainWindowTest, StartState) {
    ASSERT_NE(dlg->m_pConfig, nullptr);
    // Fatal, so a block that is not zeroed reports its first wrong byte and not one failure per
    // byte.
    for (auto b : dlg->m_pConfig->bytes()) ASSERT_EQ(b, 0);
    EXPECT_EQ(dlg->m_port2Enabled, 0);
    EXPECT_EQ(mainWindow, dlg.get());
    EXPECT_EQ(dlg->ItemText(1036), Pick("操作状态:", "Operation Status:"));
    // These number edits have no caption in kExpected, so their starting "0" is checked here.
    for (int id : {1090, 1091, 1092, 1093, 1094, 1058}) EXPECT_EQ(dlg->ItemText(id), QStringLiteral("0")) << id;
    EXPECT_EQ(dlg->ItemText(1053), QString());
    // The window keeps direct pointers to some controls. Each must be the same widget that a
    // lookup by id returns, or code using one path would miss changes made through the other.
    EXPECT_EQ(dlg->m_ipCtrl, dlg->IpField(1055));
    EXPECT_EQ(dlg->m_maskCtrl, dlg->IpField(1066));
    EXPECT_EQ(dlg->m_gatewayCtrl, dlg->IpField(1056));
    EXPECT_EQ(dlg->m_singleTabs, dlg->ItemAs<ui::CPortTabCtrl>(1097));
    EXPECT_EQ(dlg->m_dualTabs, dlg->ItemAs<ui::CPortTabCtrl>(1098));
    EXPECT_FALSE(dlg->Engine().SocketOpen());
    EXPECT_TRUE(dlg->Engine().RequestFrame().isAllZero());

    // Destroyed early to prove that the global pointer is cleared with the window and does not
    // dangle.
    dlg.reset();
    EXPECT_EQ(mainWindow, nullptr);
}

TEST_P(MainWindowTest, EnterInAFieldKeepsTheWindowEscapeAndCloseBoxEndIt) {
    ShowWindow();
    // The spy counts over the whole test, so the expected totals go from 0 to 1 to 2.
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    QLineEdit* name = dlg->ItemAs<QLineEdit>(1053);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("typed"));
    // Return and the keypad's Enter are separate key codes, and a QDialog normally answers both by
    // pressing its default button. Both are tried, and Return again from an octet edit, which sits
    // inside another widget.
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(dlg->IpField(1055)->OctetEdit(0), Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("typed"));

    // Escape rejects the dialog, which hides it and emits finished, but the object stays alive and
    // can be shown again below.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(dlg->isVisible());

    ShowWindow();
    EXPECT_TRUE(dlg->close());  // the close box
    EXPECT_EQ(finished.count(), 2);
}

TEST_P(MainWindowTest, RefreshMessageCopiesMembersIntoTheEdits) {
    dlg->m_name = "Module-7";
    dlg->m_deviceType = 3;
    dlg->m_softwareVersion = 12;
    dlg->m_webPort = 80;
    // The message waits in the queue until the event loop runs. Reading the edit straight away
    // must therefore still give the old text, and QTRY_COMPARE then runs the loop until the name
    // appears or five seconds pass.
    dlg->PostMessage(WM_REFRESH_VIEWS);
    EXPECT_EQ(dlg->ItemText(1053), QString());  // posted, not sent
    QTRY_COMPARE_WITH_TIMEOUT(dlg->ItemText(1053), QStringLiteral("Module-7"), 5000);
    // No further waiting: the one message has to fill all the edits together.
    EXPECT_EQ(dlg->ItemText(1090), QStringLiteral("3"));
    EXPECT_EQ(dlg->ItemText(1094), QStringLiteral("12"));
    EXPECT_EQ(dlg->ItemText(1058), QStringLiteral("80"));
}

TEST_P(MainWindowTest, CollectingStopsAtTheFirstEditWithoutANumber) {
    dlg->SetItemText(1094, QStringLiteral("5"));
    dlg->SetItemText(1092, QStringLiteral("x1"));
    dlg->SetItemText(1053, QStringLiteral("new name"));
    // With false the edits are read into the members, in the order 1094, 1092, 1053 for the three
    // set here. "x1" stops the exchange at 1092, and what was read before it stays in the members,
    // so a failed call leaves them partly updated.
    EXPECT_FALSE(dlg->DoDataExchange(false));
    EXPECT_EQ(dlg->BadEditId(), 1092);
    EXPECT_EQ(dlg->m_softwareVersion, 5u);  // exchanged before the bad one
    EXPECT_EQ(dlg->m_name, "");             // not reached

    dlg->SetItemText(1092, QStringLiteral("9"));
    EXPECT_TRUE(dlg->DoDataExchange(false));
    // A successful exchange sets the bad id back to 0, so the earlier 1092 does not linger.
    EXPECT_EQ(dlg->BadEditId(), 0);
    EXPECT_EQ(dlg->m_serialNumber, 9u);
    EXPECT_EQ(dlg->m_name, "new name");
}

TEST_P(MainWindowTest, AboutEntryIsReachableFromTheWindow) {
    QAction* about = nullptr;
    // Found by its text, since the window may carry other actions; about stays null if none
    // matches.
    for (QAction* a : dlg->actions())
        if (a->text() == QStringLiteral("关于 OrbTallixConfig(&A)...")) about = a;  // Chinese in both languages
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->shortcut(), QKeySequence(Qt::Key_F1));
    // On macOS this role moves the entry into the application menu.
    EXPECT_EQ(about->menuRole(), QAction::AboutRole);
}

// Runs a system command; answers whether it opened a modal box and closes it.
QString ModalTitleOpenedBy(const std::function<void()>& action) {
    QString title;
    QTimer closer;
    // A zero interval fires on every pass of the event loop. If the action opens a modal box, the
    // box's own loop runs this timer, which notes the title and rejects the box, and only then
    // does the action return. If it opens none, the title stays empty.
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->reject();
        }
    });
    closer.start();
    action();
    closer.stop();
    return title;
}

TEST_P(MainWindowTest, SystemCommands16To31OpenTheAboutBox) {
    ShowWindow();
    const struct {
        int command;
        bool about;
    } cases[] = {{16, true}, {17, true}, {31, true}, {15, false}, {32, false}, {0xF060, false}, {0xF010, false}};
    for (const auto& c : cases) {
        const QString title = ModalTitleOpenedBy([&] { dlg->OnSysCommand(c.command); });
        EXPECT_EQ(title, c.about ? QStringLiteral("关于 OrbTallixConfig") : QString()) << c.command;
    }
}

TEST_P(MainWindowTest, ClosingDuringATransactionJoinsTheWorker) {
    // This test builds its own window beside the fixture's, because the engine settings are passed
    // to the constructor.
    net::EngineConfig cfg = test::LoopbackEngineConfig();
    cfg.receiveTimeoutMs = 60000;  // only the stop can end the wait
    SetIsChinese(Chinese());
    auto window = std::make_unique<CMainDlg>(cfg);
    window->OnInitDialog();
    net::Adapter loopback;
    loopback.number = 1;
    loopback.ipv4 = "127.0.0.1";
    // The adapter is stored before the socket is opened, so that the engine has a loopback address
    // to work with.
    window->Engine().StoreAdapter(loopback);
    ASSERT_EQ(window->Engine().OpenSocket(), 0);
    // Atomic because the handler is meant for the worker thread. The handler holds a reference to
    // it, so the worker must have ended before calls goes out of scope; the reset below sees to
    // that.
    std::atomic<int> calls{0};
    ASSERT_TRUE(window->Engine().Start([&](const proto::ConfigFrame&) {
        ++calls;
        // The braces convert the constant to int, which fixes the lambda's return type.
        return int{net::kKeepListening};
    }));
    // Shows that the transaction is really under way, as destroying an idle window would prove
    // nothing.
    EXPECT_TRUE(window->Engine().Busy());
    window.reset();  // must return: the destructor stops and joins the worker
    EXPECT_EQ(calls.load(), 0);
}

// Names the two runs Chinese and English in place of the default numbers, so a failure shows its
// language.
INSTANTIATE_TEST_SUITE_P(BothLanguages, MainWindowTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

TEST(AboutBox, ChineseTextsIconAndDefaultButton) {
    // Both rounds expect the same Chinese texts, since this box does not follow the language
    // setting.
    for (bool chinese : {true, false}) {
        SetIsChinese(chinese);
        CAboutDlg about;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 OrbTallixConfig"));
        EXPECT_EQ(about.size(), about.DialogUnitsToPixels(0, 0, 235, 55).size());
        auto* ok = about.ItemAs<QPushButton>(CAboutDlg::kOkId);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("确定"));
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(about.ItemAs<QLabel>(CAboutDlg::kIconId)->pixmap().isNull());
        bool versionShown = false;
        // The version label is looked up by its text among all the labels, so its position and id
        // do not matter.
        for (auto* label : about.findChildren<QLabel*>())
            versionShown = versionShown || label->text() == QStringLiteral("OrbTallixConfig 1.2 版");
        EXPECT_TRUE(versionShown);
        QSignalSpy accepted(&about, &QDialog::accepted);
        // show() returns at once, unlike exec(), so the test itself can click the button and count
        // the signal.
        about.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(accepted.count(), 1);
    }
    // A plain TEST has no fixture to restore the global language, so it is done here.
    SetIsChinese(false);
}

}  // namespace
}  // namespace orb::app
