// The window layer on a small template of its own: off-page controls,
// IP fields, numeric and text exchange, selectors, the report list, help
// labels, posted messages, timers and pages inside other windows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "ui/dialog.h"
#include "ui/help_label.h"
#include "ui/ip_address.h"
#include "ui/list_view.h"

namespace orb::ui {
namespace {

// Exercises DialogBase and its controls through Recorder, a dialog built from the small control
// table below. The tests address controls by id, work them through the dialog's methods or with
// simulated mouse and key events, and read back their state, the signals, or what Recorder's
// overrides have collected. Tests that click with the mouse first show the window and wait until
// it is exposed. Posted messages and timers arrive only while the event loop runs, so those tests
// wait for a count instead of checking at once.
constexpr int kWidth = 200;

// Each row gives id, kind, Chinese and English caption, then position and size in dialog units.
// The next number is the label a control takes its accessible name from: 11 and 12 are named after
// 10. With -1 the text that follows is the name, and it stays the same in both languages.
constexpr ControlTemplate kControls[] = {
    {10, Kind::Static, "名称：", "Name:", 5, 5, 30, 8},
    {11, Kind::Edit, "", nullptr, 40, 4, 80, 12, 10},
    {12, Kind::HelpLabel, "(?)", nullptr, 125, 5, 12, 8, 10},
    {13, Kind::Combo, "", nullptr, 40, 20, 80, 60, -1, "模式："},
    {14, Kind::IpAddress, "", nullptr, 40, 36, 100, 12, -1, "IP："},
    {15, Kind::CheckBox, "开启", "On", 40, 52, 40, 10},
    {16, Kind::ListReport, "", nullptr, 5, 66, 150, 60},
    {17, Kind::PushButton, "确定", "OK", 150, 130, 40, 14},
    // Beyond the right edge (x >= the width): exists, never seen.
    {20, Kind::Edit, "", nullptr, kWidth, 4, 40, 12},
    {21, Kind::CheckBox, "启用", "On", kWidth + 50, 4, 30, 10},
    {22, Kind::HelpLabel, "(?)", nullptr, kWidth + 90, 4, 12, 8},
};
constexpr DialogTemplate kTemplate{900, kWidth, 150, 10, "测试", "Test", kControls};

class Recorder : public DialogBase {
public:
    explicit Recorder(QWidget* parent = nullptr, bool child = false) : DialogBase(kTemplate, parent, child) {
        // True builds with the Chinese captions, so each test starts in Chinese until
        // ApplyCaptions(false).
        BuildFromTemplate(true);
    }
    std::vector<std::pair<int, std::intptr_t>> messages;
    std::vector<int> clicks, timers;

protected:
    void OnMessage(int message, std::intptr_t w, std::intptr_t) override { messages.emplace_back(message, w); }
    void OnControlClicked(int id) override { clicks.push_back(id); }
    void OnTimer(int id) override {
        timers.push_back(id);
        // Stopping at exactly three keeps the count there, so a wait for the value 3 cannot miss
        // it.
        if (timers.size() == 3) KillTimer(id);
    }
};

TEST(LayerBuild, EveryControlByIdWithGeometryFromDialogUnits) {
    Recorder dlg;
    for (const auto& c : kControls) {
        ASSERT_TRUE(dlg.HasItem(c.id)) << c.id;
        if (c.kind == Kind::Combo) continue;  // its height is the closed box's
        EXPECT_EQ(dlg.Item(c.id)->geometry(), dlg.DialogUnitsToPixels(c.x, c.y, c.w, c.h)) << c.id;
    }
    EXPECT_FALSE(dlg.HasItem(99));
    EXPECT_EQ(dlg.size(), dlg.DialogUnitsToPixels(0, 0, kWidth, 150).size());

    // Dialog units from the dialog font: x * avg / 4, y * height / 8.
    const QFontMetrics fm(dlg.font());
    // The average width of the 52 letters, rounded to the nearest pixel: a total of 390 gives 390
    // / 26 = 15, then (15 + 1) / 2 = 8, where the plain average is 7.5.
    const int avg = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    // 400 units across are 100 average widths and 800 down are 100 font heights, so the factors
    // come out without rounding.
    EXPECT_EQ(dlg.DialogUnitsToPixels(0, 0, 400, 800).size(), QSize(avg * 100, fm.height() * 100));
}

TEST(LayerBuild, CaptionsAndAccessibleNamesInBothLanguages) {
    Recorder dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("测试"));
    EXPECT_EQ(dlg.ItemText(15), QStringLiteral("开启"));
    EXPECT_EQ(dlg.Item(11)->accessibleName(), QStringLiteral("名称："));
    EXPECT_EQ(dlg.Item(12)->accessibleName(), QStringLiteral("帮助：名称："));
    EXPECT_EQ(dlg.Item(13)->accessibleName(), QStringLiteral("模式："));
    // OctetEdit counts from 0 but the spoken name from 1, so index 1 is the second part.
    EXPECT_EQ(dlg.IpField(14)->OctetEdit(1)->accessibleName(), QStringLiteral("IP： 第2段"));

    // Set before the language changes, to show that ApplyCaptions replaces captions and leaves
    // what was typed.
    dlg.SetItemText(11, QStringLiteral("kept"));
    dlg.ApplyCaptions(false);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Test"));
    EXPECT_EQ(dlg.ItemText(10), QStringLiteral("Name:"));
    EXPECT_EQ(dlg.ItemText(12), QStringLiteral("(?)"));
    EXPECT_EQ(dlg.ItemText(11), QStringLiteral("kept"));  // contents are no captions
    EXPECT_EQ(dlg.Item(11)->accessibleName(), QStringLiteral("Name:"));
    EXPECT_EQ(dlg.Item(12)->accessibleName(), QStringLiteral("Help: Name:"));
    EXPECT_EQ(dlg.Item(15)->accessibleName(), QStringLiteral("On"));
    EXPECT_EQ(dlg.IpField(14)->OctetEdit(3)->accessibleName(), QStringLiteral("IP： octet 4"));
}

TEST(LayerOffPage, NeverSeenButKeepsEveryState) {
    Recorder dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Control 20 starts exactly at the right edge, x = 200 in a width of 200, which already counts
    // as off the page.
    for (int id : {20, 21, 22}) {
        EXPECT_TRUE(dlg.IsOffPage(id)) << id;
        // IsItemShown reports the state the program set, while isVisible reports what is on
        // screen; for these controls the two differ.
        EXPECT_TRUE(dlg.IsItemShown(id)) << id;  // as the template and the program say
        EXPECT_FALSE(dlg.Item(id)->isVisible()) << id;
    }
    EXPECT_FALSE(dlg.IsOffPage(11));
    EXPECT_TRUE(dlg.Item(11)->isVisible());

    dlg.ShowItem(20, false);
    dlg.EnableItem(20, false);
    dlg.SetItemText(20, QStringLiteral("7"));
    dlg.SetCheck(21, true);
    EXPECT_FALSE(dlg.IsItemShown(20));
    EXPECT_FALSE(dlg.IsItemEnabled(20));
    EXPECT_EQ(dlg.ItemText(20), QStringLiteral("7"));
    EXPECT_TRUE(dlg.IsChecked(21));

    // Showing it again changes the recorded state but must not bring the control into view.
    dlg.ShowItem(20, true);
    EXPECT_TRUE(dlg.IsItemShown(20));
    EXPECT_FALSE(dlg.Item(20)->isVisible());
    unsigned value = 0;
    // The exchange does not depend on visibility, so values kept in off-page edits still reach
    // their members.
    EXPECT_TRUE(dlg.ExchangeUInt(20, value, false));
    EXPECT_EQ(value, 7u);

    // Shown state of visible controls follows the program, too.
    dlg.ShowItem(11, false);
    EXPECT_FALSE(dlg.IsItemShown(11));
    EXPECT_FALSE(dlg.Item(11)->isVisible());
}

TEST(LayerIpField, BlankReadsZeroAndNumbersStopAt255) {
    Recorder dlg;
    IpAddressCtrl* ip = dlg.IpField(14);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->GetAddress(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // A blank part and a typed 0 both read as 0; IsBlank tells them apart.
    EXPECT_TRUE(ip->IsBlank(0));
    EXPECT_EQ(ip->Text(), QString());

    ip->SetAddress(192, 168, 1, 254);
    EXPECT_EQ(ip->GetAddress(), (std::array<std::uint8_t, 4>{192, 168, 1, 254}));
    EXPECT_EQ(dlg.ItemText(14), QStringLiteral("192.168.1.254"));
    // Only one part is emptied, so the address still reads as a number while that part counts as
    // blank.
    ip->OctetEdit(2)->clear();
    EXPECT_EQ(ip->Octet(2), 0);
    EXPECT_TRUE(ip->IsBlank(2));

    // Typing: a fourth digit and a value over 255 are refused.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"255", "255"}, {"256", "25"}, {"999", "99"}, {"1234", "123"}, {"0", "0"}, {"7a", "7"}};
    for (const auto& c : cases) {
        QLineEdit* edit = ip->OctetEdit(3);
        edit->clear();
        edit->setFocus();
        // Keys arrive one by one and each is judged by the text it would make: "256" stops at "25"
        // because the 6 would give 256, and "999" stops at "99".
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.kept)) << c.typed;
    }
    ip->ClearAddress();
    EXPECT_EQ(ip->Text(), QString());
}

TEST(LayerExchange, UnsignedNumbersOnly) {
    Recorder dlg;
    const struct {
        // Blanks around the number are accepted, but not inside it. 4294967295 is the largest
        // 32-bit value; one more is refused instead of wrapping to 0.
        const char* text;
        bool ok;
        unsigned value;
    } cases[] = {
        {"0", true, 0},           {"42", true, 42},          {" 17 ", true, 17}, {"4294967295", true, 4294967295u},
        {"12a", false, 0},        {"-1", false, 0},          {"", false, 0},     {"  ", false, 0},
        {"4294967296", false, 0}, {"+5", false, 0},          {"1 2", false, 0},  {"0x10", false, 0},
        {"１２", false, 0},  // full-width digits are no decimal number here
    };
    for (const auto& c : cases) {
        // A start value that no row expects, so a refused text that still wrote 0 would be
        // noticed.
        unsigned member = 999;
        dlg.SetItemText(11, QString::fromUtf8(c.text));
        EXPECT_EQ(dlg.ExchangeUInt(11, member, false), c.ok) << c.text;
        EXPECT_EQ(member, c.ok ? c.value : 999u) << c.text;  // refused: unchanged
    }
    unsigned member = 65535;
    // The flag gives the direction: true writes the member into the control, false reads the
    // control into the member.
    EXPECT_TRUE(dlg.ExchangeUInt(11, member, true));
    EXPECT_EQ(dlg.ItemText(11), QStringLiteral("65535"));
    EXPECT_FALSE(dlg.ExchangeUInt(99, member, false));  // no such control
}

TEST(LayerExchange, TextKeepsItsBytesUntilEdited) {
    Recorder dlg;
    const struct {
        const char* name;
        // The length is passed explicitly, and the stray literal is split before B, since B is a
        // hex digit and would be taken into the escape.
        std::string bytes;
        QString shown;
    } cases[] = {
        {"utf-8", "名称 A", QStringLiteral("名称 A")},
        {"gb18030", std::string("\xc4\xa3\xbf\xe9", 4), QStringLiteral("模块")},
        {"stray bytes", std::string("A\xff\xfe" "B", 4), QString()},  // shown somehow, kept exactly
        {"empty", std::string(), QString()},
    };
    for (const auto& c : cases) {
        std::string member = c.bytes;
        dlg.ExchangeBytes(11, member, true);
        // A null QString stands for "no expectation about the display". The empty row has one as
        // well, so it is let through by its empty bytes and must show nothing.
        if (!c.shown.isNull() || c.bytes.empty()) EXPECT_EQ(dlg.ItemText(11), c.shown) << c.name;
        // Starts non-empty, so the empty row shows that the old content is replaced and not just
        // left alone.
        std::string back = "old";
        dlg.ExchangeBytes(11, back, false);
        EXPECT_EQ(back, c.bytes) << c.name;
    }
    // Edited: the typed text, as UTF-8.
    std::string member("\xc4\xa3\xbf\xe9", 4);
    dlg.ExchangeBytes(11, member, true);
    // Once the text is edited, the remembered bytes no longer apply, and even the two untouched
    // characters come back as UTF-8.
    dlg.SetItemText(11, QStringLiteral("模块2"));
    dlg.ExchangeBytes(11, member, false);
    EXPECT_EQ(member, "模块2");
}

TEST(LayerCombo, SelectionAsAListControlGivesIt) {
    Recorder dlg;
    EXPECT_EQ(dlg.ComboCurSel(13), -1);
    EXPECT_EQ(dlg.ComboAdd(13, QStringLiteral("TCP")), 0);
    EXPECT_EQ(dlg.ComboAdd(13, QStringLiteral("UDP")), 1);
    EXPECT_EQ(dlg.ComboCount(13), 2);
    EXPECT_EQ(dlg.ComboCurSel(13), -1);  // adding selects nothing
    EXPECT_EQ(dlg.ItemText(13), QString());

    dlg.ComboSetCurSel(13, 1);
    EXPECT_EQ(dlg.ComboCurSel(13), 1);
    EXPECT_EQ(dlg.ItemText(13), QStringLiteral("UDP"));

    // The box is editable, so the selection has to follow the edit text: text that matches no item
    // reads as -1, and text equal to an item reads as its index.
    auto* combo = dlg.ItemAs<QComboBox>(13);
    ASSERT_TRUE(combo->isEditable());
    combo->lineEdit()->setText(QStringLiteral("SCTP"));  // typed text that is no item
    EXPECT_EQ(dlg.ComboCurSel(13), -1);
    combo->lineEdit()->setText(QStringLiteral("TCP"));  // typed text naming an item
    EXPECT_EQ(dlg.ComboCurSel(13), 0);

    dlg.ComboSetCurSel(13, 5);  // outside the list: nothing selected, edit cleared
    EXPECT_EQ(dlg.ComboCurSel(13), -1);
    EXPECT_EQ(dlg.ItemText(13), QString());

    dlg.ComboSetCurSel(13, 0);
    // An item is selected beforehand, so the reset has to clear the edit text along with the list.
    dlg.ComboReset(13);
    EXPECT_EQ(dlg.ComboCount(13), 0);
    EXPECT_EQ(dlg.ComboCurSel(13), -1);
    EXPECT_EQ(dlg.ItemText(13), QString());
}

TEST(LayerCombo, UserChoiceReportsSelectionChanged) {
    Recorder dlg;
    dlg.ComboAdd(13, QStringLiteral("A"));
    dlg.ComboAdd(13, QStringLiteral("B"));
    QSignalSpy spy(&dlg, &DialogBase::SelectionChanged);
    dlg.ComboSetCurSel(13, 1);  // the program's own change is not reported
    EXPECT_EQ(spy.count(), 0);
    // Qt sends activated only for a choice made by the user, so emitting it plays that part
    // without opening the list.
    emit dlg.ItemAs<QComboBox>(13)->activated(0);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the id of the control, not the index chosen.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 13);
}

TEST(LayerClicks, ButtonsCheckBoxesAndHelpLabelsReportClicks) {
    Recorder dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy spy(&dlg, &DialogBase::ControlClicked);

    QTest::mouseClick(dlg.Item(17), Qt::LeftButton);
    // Aimed near the left edge at half height, on the box itself. A check box reacts only over its
    // mark and text, and the middle of a wide control can lie beyond them.
    QTest::mouseClick(dlg.Item(15), Qt::LeftButton, {}, QPoint(5, dlg.Item(15)->height() / 2));
    QTest::mouseClick(dlg.Item(12), Qt::LeftButton);
    QTest::mouseClick(dlg.Item(10), Qt::LeftButton);  // a plain label reports nothing
    EXPECT_EQ(dlg.clicks, (std::vector<int>{17, 15, 12}));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(dlg.IsChecked(15));  // auto check box: checked by the click itself

    // A help label takes no focus and, disabled, gives no help.
    EXPECT_EQ(dlg.Item(12)->focusPolicy(), Qt::NoFocus);
    dlg.EnableItem(12, false);
    QTest::mouseClick(dlg.Item(12), Qt::LeftButton);
    // Still the three clicks from above, so the disabled label has added nothing.
    EXPECT_EQ(dlg.clicks.size(), 3u);
    // A press that ends outside the label is no click.
    dlg.EnableItem(12, true);
    QTest::mousePress(dlg.Item(12), Qt::LeftButton);
    QTest::mouseRelease(dlg.Item(12), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(dlg.clicks.size(), 3u);
}

TEST(LayerList, ReportRowsAndDoubleClicks) {
    Recorder dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* list = dlg.ItemAs<ListReportCtrl>(16);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->InsertColumn(0, QStringLiteral("Name"), 60), 0);
    EXPECT_EQ(list->InsertColumn(1, QStringLiteral("IP"), 80), 1);
    EXPECT_EQ(list->AppendRow({QStringLiteral("a"), QStringLiteral("10.0.0.1")}), 0);
    // The first row has one cell for two columns; the missing cell must read as empty, and so must
    // a row that does not exist.
    list->AppendRows({{QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("10.0.0.3")}});
    EXPECT_EQ(list->ItemCount(), 3);
    EXPECT_EQ(list->CellText(1, 1), QString());
    EXPECT_EQ(list->CellText(2, 1), QStringLiteral("10.0.0.3"));
    EXPECT_EQ(list->CellText(7, 0), QString());
    EXPECT_EQ(list->item(0, 0)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);

    QSignalSpy spy(&dlg, &DialogBase::ItemDoubleClicked);
    // Taken from the view's own layout, so the click hits row 1 whatever the font and row height.
    const QPoint onRow1 = list->visualRect(list->model()->index(1, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow1);  // a click only selects
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(list->SelectedCount(), 1);
    EXPECT_EQ(list->NextSelected(), 1);
    // The search goes on after the row given, so with row 1 as the only selection there is nothing
    // further.
    EXPECT_EQ(list->NextSelected(1), -1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onRow1);
    // Three pixels above the bottom of the list, which the three rows must not reach for this to
    // be empty space.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    ASSERT_EQ(spy.count(), 2);
    // The signal carries the control id first and then the row, with -1 for a double click on no
    // row.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 16);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 1);
    EXPECT_EQ(spy.at(1).at(1).toInt(), -1);  // below the last row

    list->DeleteAllItems();
    EXPECT_EQ(list->ItemCount(), 0);
    EXPECT_EQ(list->SelectedCount(), 0);
}

TEST(LayerMessages, PostedFromAnotherThreadArriveInOrder) {
    Recorder dlg;
    constexpr int kCount = 500;
    std::thread poster([&] {
        // The message number cycles through three values while i counts up, so the order must hold
        // across different messages and not just within one.
        for (int i = 0; i < kCount; ++i) dlg.PostMessage(kUserMessage + 1 + i % 3, i);
    });
    // Joined before the check, so all 500 messages are already queued when the list is found
    // empty, and no other thread uses the dialog afterwards.
    poster.join();
    EXPECT_TRUE(dlg.messages.empty());  // nothing runs outside the UI thread's loop
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(dlg.messages.size()), kCount, 5000);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(dlg.messages[i].first, kUserMessage + 1 + i % 3);
        ASSERT_EQ(dlg.messages[i].second, i);
    }
}

TEST(LayerTimers, FireUntilKilledAndReplaceOnReset) {
    Recorder dlg;
    dlg.SetTimer(7, 1);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(dlg.timers.size()), 3, 5000);  // OnTimer kills it at 3
    for (int id : dlg.timers) EXPECT_EQ(id, 7);
    // Recorder stops a timer when the list reaches three entries, so the list must start empty for
    // the second round.
    dlg.timers.clear();
    // At 60 seconds this could not fire within the 5 second wait below, so three ticks prove that
    // the later interval took over.
    dlg.SetTimer(8, 60000);
    dlg.SetTimer(8, 1);  // the second setting replaces the first
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(dlg.timers.size()), 3, 5000);
    dlg.KillTimer(99);  // unknown: nothing happens
}

TEST(LayerPages, PageInsideAWindowLeavesEscapeAndEnterToIt) {
    Recorder outer;
    // Must be declared after outer: locals are destroyed in reverse order, so the page leaves its
    // parent first. The other way round, outer would delete a child that lives on the stack.
    Recorder page(&outer, /*child=*/true);
    EXPECT_TRUE(page.IsChild());
    EXPECT_FALSE(page.isWindow());
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer));
    // The page is not shown by a call of its own; it appears together with the window that holds
    // it.
    ASSERT_TRUE(page.isVisible());
    QSignalSpy rejected(&outer, &QDialog::rejected);
    QTest::keyClick(page.Item(11), Qt::Key_Return);
    // isHidden reports whether the page itself was hidden. isVisible would not do here, since it
    // also turns false when the outer window closes.
    EXPECT_FALSE(page.isHidden());
    QTest::keyClick(page.Item(11), Qt::Key_Escape);
    EXPECT_FALSE(page.isHidden());   // the page did not close itself...
    EXPECT_EQ(rejected.count(), 1);  // ...the window it sits in did
}

}  // namespace
}  // namespace orb::ui
