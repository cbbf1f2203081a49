// The main window made larger: at its default size every control where it
// always was; larger, the extra room to the module list, nothing overlapping
// or leaving its group; the list's columns without a horizontal scroll bar;
// the size kept between runs.
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <map>

#include "gui/layout.h"
#include "gui/widgets/choice_box.h"
#include "gui/window_memory.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::layout::Main;

// Every direct child the layout placed, by its item (the two port tab
// controls share one).
std::multimap<Main, QWidget*> placed(gui::MainWindow& w) {
    // A multimap, because one item can have several widgets. Only direct children are looked at,
    // so their geometries share the window's coordinates; children for which placedItem() gives no
    // item are left out. The pointers are valid only while the window lives.
    std::multimap<Main, QWidget*> out;
    for (QWidget* c : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (const auto item = gui::layout::placedItem(c)) out.emplace(*item, c);
    return out;
}

// The rows share one name and differ in IP and MAC. The index fills the last two MAC bytes, so i =
// 39 gives 02:00:00:00:00:27. The IP ends in i + 1, so keep n at 254 or less for usable host
// addresses.
std::vector<proto::SearchRow> rows(int n, const std::string& name = "module") {
    std::vector<proto::SearchRow> out;
    for (int i = 0; i < n; ++i) {
        proto::SearchRow r;
        r.name = name;
        r.ip = "192.168.10." + std::to_string(i + 1);
        r.mac = proto::FormatMac({0x02, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
        r.version = "7";
        out.push_back(r);
    }
    return out;
}

// Whole rows the list shows.
int rowsShown(gui::MainWindow& w) {
    // The integer division drops a row that is cut at the bottom. It counts the room for rows of
    // default height, whether or not the list has that many.
    auto* list = w.moduleList();
    return list->viewport()->height() / list->verticalHeader()->defaultSectionSize();
}

TEST(WindowGrowth, AtItsDefaultSizeEveryControlIsWhereItAlwaysWas) {
    auto w = makeWindow(false);
    w->show();
    const gui::layout::DialogUnits units(w->font());
    EXPECT_EQ(w->size(), units.size(431, 344));
    EXPECT_EQ(w->minimumSize(), w->size()) << "it grows, it never shrinks below its default size";
    // Rectangles in dialog units: x, y, width, height. They are written out here and not taken
    // from the layout's own table, so a change there shows up as a failure.
    const struct {
        Main item;
        gui::layout::Rect du;
    } today[] = {
        {Main::AdapterLabel, {14, 9, 30, 8}},
        {Main::RefreshAdapters, {184, 7, 36, 12}},
        {Main::ModuleListGroup, {10, 25, 212, 115}},
        {Main::ModuleFilter, {13, 37, 205, 12}},
        {Main::ModuleList, {13, 51, 205, 84}},
        {Main::Search, {10, 145, 212, 22}},
        {Main::Reset, {10, 172, 57, 20}},
        {Main::LoadConfig, {83, 172, 64, 21}},
        {Main::SaveConfig, {161, 172, 61, 21}},
        {Main::BasicGroup, {10, 198, 213, 118}},
        {Main::NameLabel, {14, 213, 31, 8}},
        {Main::Name, {64, 210, 104, 14}},
        {Main::DhcpLabel, {16, 229, 24, 8}},
        {Main::Dhcp, {64, 229, 31, 10}},
        {Main::IpLabel, {14, 247, 32, 8}},
        {Main::Ip, {64, 242, 104, 15}},
        {Main::MaskLabel, {14, 265, 38, 8}},
        {Main::Mask, {64, 261, 104, 15}},
        {Main::GatewayLabel, {14, 283, 32, 8}},
        {Main::Gateway, {64, 280, 104, 15}},
        {Main::SerialNegoLabel, {14, 302, 53, 8}},
        {Main::SerialNego, {69, 301, 47, 10}},
        {Main::NameHelp, {179, 213, 13, 8}},
        {Main::DhcpHelp, {179, 229, 13, 8}},
        {Main::IpHelp, {179, 245, 13, 8}},
        {Main::MaskHelp, {179, 264, 13, 8}},
        {Main::GatewayHelp, {179, 283, 13, 8}},
        {Main::SerialNegoHelp, {179, 301, 13, 8}},
        {Main::Port2Switch, {239, 7, 46, 10}},
        {Main::PortTabs, {239, 17, 185, 271}},
        {Main::SetAll, {238, 294, 187, 23}},
        {Main::StatusGroup, {10, 318, 415, 22}},
        {Main::StatusLine, {13, 326, 406, 10}},
    };
    const auto all = placed(*w);
    for (const auto& t : today) {
        SCOPED_TRACE(static_cast<int>(t.item));
        // The range holds every widget placed for the item, which for PortTabs means both tab
        // controls. An empty range has to fail here, since the loop over it would pass without
        // checking anything.
        const auto [from, to] = all.equal_range(t.item);
        ASSERT_NE(from, to) << "not placed";
        for (auto it = from; it != to; ++it) EXPECT_EQ(it->second->geometry(), units.toPixels(t.du));
    }
    // The drop-down keeps its closed height inside its rectangle (47, 7, 134, 84).
    const QRect selector = w->adapterSelector()->geometry();
    // Only the corner and the width are compared, as the 84 units of height are not the height of
    // the closed control.
    EXPECT_EQ(selector.topLeft(), units.toPixels({47, 7, 134, 84}).topLeft());
    EXPECT_EQ(selector.width(), units.toPixels({47, 7, 134, 84}).width());
    // The table has 33 rows, so 35 widgets are expected. A control newly placed by the layout
    // makes this fail until it gets a row above.
    EXPECT_EQ(all.size(), std::size(today) + 2) << "the selector and the second tab control";
    // Empty, the columns have their designed widths.
    for (int c = 0; c < gui::ModuleListModel::ColumnCount; ++c)
        EXPECT_EQ(w->moduleList()->columnWidth(c), gui::ModuleListModel::columnWidth(c));
}

// At each size, against the default one: no two controls that were apart
// overlap, every control inside a group stays inside it, all inside the
// window; the list gets the extra room.
TEST(WindowGrowth, TheExtraRoomGoesToTheListAndNothingOverlapsOrLeavesItsGroup) {
    auto w = makeWindow(false);
    w->show();
    const gui::layout::DialogUnits units(w->font());
    const QSize base = w->defaultSize();
    const auto all = placed(*w);
    std::map<QWidget*, QRect> before;
    // The default geometry is the reference for the whole test: it decides which pairs count as
    // apart and which controls belong to a group, and it is what the window must return to at the
    // end.
    for (const auto& [item, c] : all) before[c] = c->geometry();
    const QRect listBefore = w->moduleList()->geometry();
    // The sizes below take this extra width minus one, exactly, and plus one, so that the layout
    // is checked on both sides of the limit.
    const int wide = gui::layout::wideExtra(units);
    const QSize sizes[] = {base + QSize(0, 200),  base + QSize(150, 0),       base + QSize(wide - 1, 300),
                           base + QSize(wide, 0), base + QSize(wide + 1, 50), QSize(1920, 1080),
                           QSize(1920, 1080 - 60)};  // maximised under a title bar and a panel
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        w->resize(size);
        // Stops the test if the window did not take the size; the geometry checks would otherwise
        // run against some other size.
        ASSERT_EQ(w->size(), size);
        const QRect inside = w->rect();
        for (const auto& [a, ra] : before) {
            EXPECT_TRUE(inside.contains(a->geometry())) << a->metaObject()->className();
            // Every ordered pair is compared, so a group and its control come up twice. With the
            // control as a, it must stay inside the group; with the group as a, the two merely
            // intersect and the pair is skipped. Controls that shared room from the start, such as
            // the two tab controls, are skipped too.
            for (const auto& [b, rb] : before) {
                if (a == b) continue;
                if (rb.contains(ra) && qobject_cast<QGroupBox*>(b)) {
                    EXPECT_TRUE(b->geometry().contains(a->geometry())) << "leaves its group";
                } else if (!ra.intersects(rb)) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << a->metaObject()->className() << " over " << b->metaObject()->className();
                }
            }
        }
        const QRect list = w->moduleList()->geometry();
        EXPECT_GE(list.width(), listBefore.width());
        // The list must gain at least all of the extra height: with 200 pixels more on the window,
        // it is 200 or more taller. For the width, it is only required not to shrink.
        EXPECT_GE(list.height(), listBefore.height() + size.height() - base.height());
    }
    w->resize(1920, 1080);
    EXPECT_GE(rowsShown(*w), 40) << "maximised on a 1920x1080 screen";
    w->resize(base);  // and back: exactly as at the start
    // Catches any drift: after all these sizes, each control must be back at its exact starting
    // rectangle.
    for (const auto& [c, r] : before) EXPECT_EQ(c->geometry(), r);
}

TEST(WindowGrowth, ColumnsFitWithoutAHorizontalScrollBarAndACutNameIsInItsTooltip) {
    auto w = makeWindow(false);
    w->show();
    const std::string longName = "a module with a name far longer than its column";
    // Forty rows are more than the list shows at its default size, so the vertical scroll bar
    // appears and takes width from the columns, which is the hard case for fitting them.
    w->modules().append(rows(40, longName));
    auto* list = w->moduleList();
    for (const QSize& size : {w->defaultSize(), w->defaultSize() + QSize(100, 0), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        w->resize(size);
        // The scroll bar follows the resize through the event loop, hence the wait. On the largest
        // size all forty rows may fit and no bar comes, so enough room for them ends the wait as
        // well.
        ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible() || rowsShown(*w) >= 40; }));
        int sum = 0;
        for (int c = 0; c < gui::ModuleListModel::ColumnCount; ++c) sum += list->columnWidth(c);
        // The viewport's width already excludes a visible vertical scroll bar, so the columns must
        // fit in what is left beside it.
        EXPECT_LE(sum, list->viewport()->width());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        // This is the MAC of the last row, index 39 or hex 27, measured in the list's own font.
        EXPECT_GE(list->columnWidth(gui::ModuleListModel::Mac),
                  list->fontMetrics().horizontalAdvance(QStringLiteral("02:00:00:00:00:27")))
            << "a MAC is never cut";
    }
    // The loop ended at the largest size; the checks below need the small one, where the scroll
    // bar is back and the name column has given up room.
    w->resize(w->defaultSize());
    ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible(); }));
    const QModelIndex name = list->model()->index(0, gui::ModuleListModel::Name);
    EXPECT_LT(list->columnWidth(0), gui::ModuleListModel::columnWidth(0))
        << "the scroll bar's room comes from the name";
    EXPECT_EQ(list->toolTipAt(name), QString::fromStdString(longName));
    EXPECT_TRUE(list->toolTipAt(list->model()->index(0, gui::ModuleListModel::Version)).isEmpty())
        << "a cell shown whole has no tooltip of its own";
}

TEST(WindowGrowth, TheSizeIsKeptBetweenRuns) {
    // Keeps the settings in a directory of the test's own, removed at the end, so the user's saved
    // window size is neither read nor changed.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("window.ini")), QSettings::IniFormat);
    const QSize larger(1100, 900);
    {
        auto w = makeWindow(false);
        gui::restoreWindowGeometry(*w, settings);  // nothing saved yet
        EXPECT_EQ(w->size(), w->defaultSize());
        w->show();
        w->resize(larger);
        // Saved while the window still exists. Each block stands for one run of the program, and
        // only the settings object carries anything from the first to the second.
        gui::saveWindowGeometry(*w, settings);
    }
    {
        auto w = makeWindow(false);
        gui::restoreWindowGeometry(*w, settings);
        w->show();
        EXPECT_EQ(w->size(), larger);
        // The list must have received the extra height too, which shows that the controls were
        // laid out for the restored size and not just the frame enlarged.
        EXPECT_GE(w->moduleList()->height(), larger.height() - w->defaultSize().height());
    }
    // Overwrites the valid entry of 1100 by 900 saved above. Had the restore still found that one,
    // the window would come up larger than its default size and the last check would fail.
    settings.setValue(QStringLiteral("mainWindow/geometry"), QByteArray("not a geometry"));
    auto w = makeWindow(false);
    gui::restoreWindowGeometry(*w, settings);
    EXPECT_EQ(w->size(), w->defaultSize()) << "an unreadable entry is ignored";
}

}  // namespace
}  // namespace orb::test
