// The module list for many modules: the filter and the sorting proxy over a
// few hundred rows, the window's "N of M" caption, extended selection with
// its context menu, a double-click on a sorted and filtered row, the CSV
// export of what is shown, and the marks on duplicate and foreign addresses.
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <map>

#include "config/text_codec.h"
#include "gui/module_filter_model.h"
#include "gui/module_marks.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::ModuleListModel;
using gui::Text;

// Builds lists of search rows and checks what the operator gets to see of them: which rows a
// filter keeps, how a sort orders them, which addresses are marked and what an export writes. The
// first tests need no window; they put a filter proxy over a source model and compare source row
// numbers, so a row keeps its identity however it is sorted. The window tests first search
// simulated modules to fill the list, then work the filter field, the header, the mouse and the
// actions. Names are written as UTF-8 and converted to the module's own text encoding on the way
// into a row.
proto::SearchRow row(const std::string& utf8Name, const std::string& ip, const std::string& mac,
                     const std::string& version = "16") {
    return {config::EncodeModuleText(utf8Name).value(), ip, mac, version, {}};
}

// Row i: "Line-%03d", 10.0.(i / 100).(i % 100), MAC 02:AB:CD:00:HH:LL;
// three rows have Chinese names.
std::vector<proto::SearchRow> manyRows(int count) {
    std::vector<proto::SearchRow> rows;
    for (int i = 0; i < count; ++i) {
        char name[16], ip[20], mac[20];
        std::snprintf(name, sizeof name, "Line-%03d", i);
        std::snprintf(ip, sizeof ip, "10.0.%d.%d", i / 100, i % 100);
        // The row number is split over the last two bytes, so MACs stay distinct beyond row 255:
        // 299 is 1 * 256 + 43 and ends in 01:2B.
        std::snprintf(mac, sizeof mac, "02:AB:CD:00:%02X:%02X", i >> 8, i & 0xFF);
        rows.push_back(row(name, ip, mac));
    }
    // Short lists keep their plain names, since rows 17 to 19 must exist to be renamed. Two of the
    // names share their first two characters and the third does not, so one filter text can match
    // a pair and another a single row.
    if (count > 19) {
        rows[17].name = config::EncodeModuleText("车间三号").value();
        rows[18].name = config::EncodeModuleText("车间四号").value();
        rows[19].name = config::EncodeModuleText("仓库").value();
    }
    return rows;
}

// A source model with the filter proxy on top. The order of the members matters: shown is
// destroyed before rows, so the proxy never outlives its source.
struct Proxy {
    ModuleListModel rows;
    gui::ModuleFilterModel shown;
    explicit Proxy(std::vector<proto::SearchRow> list) {
        rows.append(std::move(list));
        shown.setSourceModel(&rows);
    }
    // Walks the proxy from top to bottom and maps each line back to its source row. The result
    // therefore holds both facts a test needs, which rows passed and in what order.
    std::vector<int> shownRows() const {
        std::vector<int> out;
        for (int r = 0; r < shown.rowCount(); ++r) out.push_back(shown.mapToSource(shown.index(r, 0)).row());
        return out;
    }
    // The numbers from shownRows() are source rows, so the text is read from the source model
    // while the order stays that of the proxy.
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int r : shownRows()) out.push_back(rows.shown(r, c).toStdString());
        return out;
    }
};

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST(ModuleFilter, KeepsRowsWhoseNameIpOrMacContainsTheText) {
    Proxy p(manyRows(300));
    const struct {
        const char* text;
        std::vector<int> rows;
    } cases[] = {
        {"", range(0, 300)},
        {"LINE-123", {123}},           // any letter case
        {"  line-123 ", {123}},        // blanks around are no part of it
        {"02:ab:cd:00:00:fa", {250}},  // a MAC in lower case
        {"0000FA", {250}},             // without separators
        {"00-00-fa", {250}},           // with dashes
        {"02ABCD00012B", {299}},       // a whole MAC without separators
        {"10.0.2.", range(200, 300)},  // part of an IP
        {"10.0.1.5", {105, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159}},
        {"车间", {17, 18}},  // Chinese names
        {"库", {19}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        // The same proxy serves all the cases, so each text must replace the one before it; if
        // filters added up, rows lost in one case would be missing in the next.
        p.shown.setFilterText(QString::fromUtf8(c.text));
        EXPECT_EQ(p.shownRows(), c.rows) << c.text;
        // A text counts as a filter only if something is left after trimming; here that leaves out
        // the empty first case.
        EXPECT_EQ(p.shown.filtering(), !QString::fromUtf8(c.text).trimmed().isEmpty()) << c.text;
    }
}

// The table of filter and sort cases that the page's list model passes
// too: the two front ends narrow and order a list alike.
TEST(ModuleFilter, PassesTheCasesThePageSharesWithIt) {
    QFile file(QStringLiteral(ORB_LIST_RULES));
    // Stops here if the table can't be opened: without it the loops below would have no cases to
    // run and the test would pass without checking anything.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ORB_LIST_RULES;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    std::vector<proto::SearchRow> all;
    for (const QJsonValue r : table["rows"].toArray()) {
        const QJsonObject o = r.toObject();
        all.push_back(row(o["name"].toString().toStdString(), o["ip"].toString().toStdString(),
                          o["mac"].toString().toStdString(), o["version"].toString().toStdString()));
    }
    const auto indices = [](const QJsonValue& list) {
        std::vector<int> out;
        for (const QJsonValue v : list.toArray()) out.push_back(v.toInt());
        return out;
    };
    // Each filter starts from a fresh proxy over the whole table, so no case depends on its
    // neighbours.
    for (const QJsonValue c : table["filters"].toArray()) {
        Proxy p(all);
        p.shown.setFilterText(c["text"].toString());
        EXPECT_EQ(p.shownRows(), indices(c["shown"])) << "filter \"" << c["text"].toString().toStdString() << '"';
    }
    const std::map<QString, int> columns = {{"name", ModuleListModel::Name},
                                            {"ip", ModuleListModel::Ip},
                                            {"mac", ModuleListModel::Mac},
                                            {"version", ModuleListModel::Version}};
    for (const QJsonValue c : table["sorts"].toArray()) {
        // A sort case may name the rows it uses; without "rows" it sorts the whole table.
        std::vector<int> picked = c.toObject().contains("rows") ? indices(c["rows"]) : range(0, int(all.size()));
        std::vector<proto::SearchRow> rows;
        for (int i : picked) rows.push_back(all[i]);
        Proxy p(rows);
        // at() throws for a column name that is not in the map, so a misspelt case fails instead
        // of sorting by some other column.
        p.shown.sort(columns.at(c["column"].toString()), Qt::AscendingOrder);
        std::vector<int> order;
        // The proxy numbers its rows within the picked subset, while the table counts in the full
        // list. With picked = {4, 7}, a proxy that shows its row 1 first gives 7 first.
        for (int r : p.shownRows()) order.push_back(picked[r]);
        EXPECT_EQ(order, indices(c["order"])) << "sort by " << c["column"].toString().toStdString();
    }
}

TEST(ModuleFilter, RowsArrivingWhileFilteredAreFilteredToo) {
    Proxy p(manyRows(3));
    p.shown.setFilterText(QStringLiteral("line-00"));
    EXPECT_EQ(p.shownRows(), (std::vector{0, 1, 2}));
    // The new rows get the source numbers 3 and 4. "Line-009" contains the filter text and shows
    // up as 3; "Other" is held back although it came in the same call.
    p.rows.append({row("Line-009", "10.0.0.9", "02:00:00:00:00:09"), row("Other", "10.0.0.10", "02:00:00:00:00:0A")});
    EXPECT_EQ(p.shownRows(), (std::vector{0, 1, 2, 3}));
}

TEST(ModuleFilter, SortsAddressesAndVersionsAsNumbersNamesInOrderAndReverses) {
    Proxy p({row("Line 10", "10.0.0.10", "02:00:00:00:00:01", "9"),
             row("line 9", "10.0.0.9", "02:00:00:00:00:02", "16"),
             row("Line 100", "9.255.255.255", "02:00:00:00:00:03", "1.0"),
             row("Alpha", "10.0.0.100", "02:00:00:00:00:04", "2")});
    p.shown.sort(ModuleListModel::Ip, Qt::AscendingOrder);
    EXPECT_EQ(p.column(ModuleListModel::Ip),
              (std::vector<std::string>{"9.255.255.255", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));
    p.shown.sort(ModuleListModel::Ip, Qt::DescendingOrder);
    EXPECT_EQ(p.column(ModuleListModel::Ip),
              (std::vector<std::string>{"10.0.0.100", "10.0.0.10", "10.0.0.9", "9.255.255.255"}));
    p.shown.sort(ModuleListModel::Version, Qt::AscendingOrder);
    EXPECT_EQ(p.column(ModuleListModel::Version), (std::vector<std::string>{"1.0", "2", "9", "16"}));
    p.shown.sort(ModuleListModel::Name, Qt::AscendingOrder);
    EXPECT_EQ(p.column(ModuleListModel::Name), (std::vector<std::string>{"Alpha", "line 9", "Line 10", "Line 100"}));
    // Sorted and filtered at once.
    p.shown.setFilterText(QStringLiteral("line"));
    // The filter drops "Alpha", which has the highest address, so the descending order now begins
    // with 10.0.0.10.
    p.shown.sort(ModuleListModel::Ip, Qt::DescendingOrder);
    EXPECT_EQ(p.column(ModuleListModel::Ip), (std::vector<std::string>{"10.0.0.10", "10.0.0.9", "9.255.255.255"}));
}

TEST(ModuleMarks, DuplicateAndForeignAddressesGetTheDoctorsFix) {
    net::Adapter adapter = loopbackAdapter();
    adapter.name = "eth7";
    adapter.ipv4 = "192.168.5.1";
    adapter.prefix = 24;
    const std::vector<proto::SearchRow> rows{
        row("A", "192.168.5.20", "02:00:00:00:00:01"), row("B", "192.168.5.20", "02:00:00:00:00:02"),
        row("C", "10.1.1.1", "02:00:00:00:00:03"), row("D", "192.168.5.21", "02:00:00:00:00:04")};
    // The result has one entry per row in the order of the rows, with an empty text for a row that
    // has nothing to report.
    const std::vector<QString> marks = gui::moduleMarks(adapter, rows);
    ASSERT_EQ(marks.size(), 4u);
    // Both modules of the pair carry the mark, and both marks name the same one to change, the
    // second with the MAC ending in 02. Following either tooltip therefore changes one module and
    // leaves the other alone.
    for (int i : {0, 1}) {
        EXPECT_TRUE(marks[i].startsWith(gui::textIn(Text::MarkDuplicateIp, false))) << marks[i].toStdString();
        EXPECT_TRUE(marks[i].contains(QStringLiteral("share the address 192.168.5.20")));
        // The fix in the window's words: the module to read, the page, the field, the button.
        EXPECT_TRUE(marks[i].contains(QStringLiteral(
            "double-click 02:00:00:00:00:02 in the module list, in “Basic”, set “设备IP” to an address no "
            "other module uses, then click “Set ALL”")))
            << marks[i].toStdString();
        EXPECT_FALSE(marks[i].contains(QStringLiteral("orbtallix")));
    }
    EXPECT_TRUE(marks[2].startsWith(gui::textIn(Text::MarkOtherSubnet, false)));
    EXPECT_TRUE(marks[2].contains(QStringLiteral("192.168.5.0/24")));
    EXPECT_TRUE(
        marks[2].contains(QStringLiteral("set “设备IP” to a free address in 192.168.5.0/24 (check “Mask”, "
                                         "“GateWay” too), then click “Set ALL”")))
        << marks[2].toStdString();
    EXPECT_TRUE(marks[3].isEmpty());

    // Without a known prefix no address is foreign; duplicates stay.
    adapter.prefix = -1;
    const std::vector<QString> unknown = gui::moduleMarks(adapter, rows);
    EXPECT_TRUE(unknown[2].isEmpty());
    EXPECT_FALSE(unknown[0].isEmpty());

    // The model shows a mark as an icon on the IP cell and as the row's tooltip.
    ModuleListModel model;
    model.append(rows);
    // Marks belong to rows by position only, so the model must hold the same rows in the same
    // order as the list moduleMarks was given.
    model.setMarks(marks);
    EXPECT_FALSE(model.data(model.index(2, ModuleListModel::Ip), Qt::DecorationRole).isNull());
    EXPECT_TRUE(model.data(model.index(2, ModuleListModel::Name), Qt::DecorationRole).isNull());
    EXPECT_EQ(model.data(model.index(2, ModuleListModel::Mac), Qt::ToolTipRole).toString(), marks[2]);
    EXPECT_TRUE(model.data(model.index(3, ModuleListModel::Ip), Qt::DecorationRole).isNull());
    // No mark gives a null value, not an empty text.
    EXPECT_TRUE(model.data(model.index(3, ModuleListModel::Ip), Qt::ToolTipRole).isNull());
}

// ---- in the window, against simulated modules ----------------------------------

// Modules at 127.0.0.9, .10, .100 (the first two share a name part), one
// more at .10 again and one outside loopback's network.
std::vector<sim::SimModule> windowModules() {
    std::vector<sim::SimModule> m;
    const char* names[] = {"Pump-A", "Pump-B", "Fan", "Pump-C", "Far"};
    // Runs parallel to names. The 10 beside the 9 tells numeric from text order, the repeated 10
    // makes the duplicate, and the last address makes the foreign module.
    const proto::Ipv4 ips[] = {{127, 0, 0, 9}, {127, 0, 0, 10}, {127, 0, 0, 100}, {127, 0, 0, 10}, {10, 9, 8, 7}};
    for (int i = 0; i < 5; ++i) {
        sim::SimModule s = sim::MakeCurrentModule(77, i);
        (void)s.config.setModuleName(names[i]);
        s.config.setModuleIp(ips[i]);
        m.push_back(s);
    }
    return m;
}

// Opens the window on the five modules above. Expected names, addresses and MACs are read from
// m_modules, so the checks follow the simulated data.
class ModuleListWindow : public WindowTest {
protected:
    std::vector<sim::SimModule> m_modules = windowModules();
    // Fills the list and has to run first in each test. It returns void because gtest's ASSERT
    // macros need that.
    void openAndSearch(bool chinese = false) {
        Options o;
        o.chinese = chinese;
        net::Adapter a = loopbackAdapter();
        a.prefix = 8;
        o.adapters = {a};
        open(m_modules, o);
        ASSERT_TRUE(search());
        ASSERT_EQ(window().modules().rowCount(), 5);
    }
    gui::widgets::ModuleListView& list() { return *window().moduleList(); }
    // shownRows() gives the model's row numbers in the order of the view, so the names come out as
    // the operator reads them from top to bottom.
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (int r : list().shownRows())
            names.push_back(window().modules().shown(r, ModuleListModel::Name).toStdString());
        return names;
    }
    void clickHeader(int column) {
        QHeaderView* header = list().horizontalHeader();
        // Aims at the middle of the section, since a press near its edge would start resizing the
        // column instead of sorting.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // The click goes to the viewport because that is the widget that receives mouse input in a
        // Qt item view, and the point is in its coordinates.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Takes a position in the view, not a row of the model: the index is made on the view's own
    // model, which is sorted and filtered.
    QPoint rowCenter(int shownRow) { return list().visualRect(list().model()->index(shownRow, 1)).center(); }
};

TEST_F(ModuleListWindow, FilterShowsNOfMInTheCaptionAndTheCaptionComesBack) {
    openAndSearch();
    const QString caption = window().listGroup()->title();
    EXPECT_EQ(caption, gui::text(Text::ModuleListGroup));
    EXPECT_EQ(window().filterField()->objectName(), QStringLiteral("Filter"));
    EXPECT_EQ(window().filterField()->accessibleName(), QStringLiteral("Filter"));
    EXPECT_EQ(window().filterField()->placeholderText(), QStringLiteral("Filter"));

    // Typed key by key, so the filter has to follow each change of the field. The lower-case text
    // matches the three "Pump" names.
    QTest::keyClicks(window().filterField(), QStringLiteral("pump"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Pump-A", "Pump-B", "Pump-C"}));
    EXPECT_EQ(window().listGroup()->title(), QStringLiteral("Module List: 3 of 5"));
    // The README's picture of a filtered, sorted list with a marked row.
    if (const QByteArray png = qgetenv("ORB_LIST_SCREENSHOT"); !png.isEmpty()) {
        // Sorting and selecting for the picture doesn't disturb the rest of the test, which looks
        // only at the caption and the number of rows.
        list().sortByColumn(ModuleListModel::Ip, Qt::AscendingOrder);
        list().selectRowAt(rowOf(m_modules[1].mac));
        window().show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window().grab().save(QString::fromLocal8Bit(png)));
    }
    window().filterField()->clear();
    EXPECT_EQ(window().listGroup()->title(), caption);
    EXPECT_EQ(list().shownRows().size(), 5u);
}

TEST_F(ModuleListWindow, ChineseFilterTexts) {
    openAndSearch(true);
    EXPECT_EQ(window().filterField()->placeholderText(), QStringLiteral("筛选"));
    EXPECT_EQ(window().filterField()->accessibleName(), QStringLiteral("Filter"));
    // Meant for "Fan" and "Far". The text is also valid hex and the filter looks at MACs too, so
    // the count of 2 holds only while no other simulated MAC contains it.
    window().filterField()->setText(QStringLiteral("fa"));
    EXPECT_EQ(window().listGroup()->title(), QStringLiteral("设备列表：2 / 5"));
    // The README's picture of the filter in Chinese.
    if (const QByteArray png = qgetenv("ORB_LIST_SCREENSHOT_ZH"); !png.isEmpty()) {
        window().show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window().grab().save(QString::fromLocal8Bit(png)));
    }
    EXPECT_EQ(window().applyToSelectedAction()->text(), QStringLiteral("应用到所选…"));
    EXPECT_EQ(window().exportListAction()->text(), QStringLiteral("导出列表…"));
}

TEST_F(ModuleListWindow, HeaderClicksSortByIpNumericallyAndReverse) {
    openAndSearch();
    window().filterField()->setText(QStringLiteral("127.0.0."));
    clickHeader(ModuleListModel::Ip);
    // Only the two ends are compared, because "Pump-B" and "Pump-C" share an address and either
    // may come first.
    std::vector<std::string> ascending = shownNames();
    EXPECT_EQ(ascending.front(), "Pump-A");  // 127.0.0.9 before 127.0.0.10
    EXPECT_EQ(ascending.back(), "Fan");      // 127.0.0.100 last
    // A second click on the same column reverses the order.
    clickHeader(ModuleListModel::Ip);
    std::vector<std::string> descending = shownNames();
    EXPECT_EQ(descending.front(), "Fan");
    EXPECT_EQ(descending.back(), "Pump-A");
}

TEST_F(ModuleListWindow, DoubleClickOnASortedFilteredRowReadsThatModule) {
    openAndSearch();
    window().filterField()->setText(QStringLiteral("pump"));
    list().sortByColumn(ModuleListModel::Ip, Qt::DescendingOrder);
    // Shown: 127.0.0.10 twice (Pump-B, Pump-C in either order), then Pump-A.
    ASSERT_EQ(list().model()->rowCount(), 3);
    const proto::Mac expected = m_modules[0].mac;  // Pump-A, the last row shown
    // Makes sure the last line really is "Pump-A" before it is clicked; otherwise a wrong sort
    // would look like a wrong read.
    ASSERT_EQ(gui::moduleMac(window().modules().row(list().shownRows()[2])), expected);
    // The model's row of Pump-A is 0; the view's row 0 is another module.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowCenter(2));
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, rowCenter(2));
    // The read ends some time after the double-click, so the request and the block are checked
    // only after the wait.
    ASSERT_TRUE(waitEnded(window().moduleList()));
    EXPECT_EQ(requests().back(), proto::BuildReadRequest(proto::Generation::Current, expected));
    EXPECT_EQ(window().block(), m_modules[0].config);
}

TEST_F(ModuleListWindow, ExtendedSelectionFeedsApplyToSelectedAndKeepsOneTargetOperationsToOne) {
    openAndSearch();
    // In terms of the model's rows the view now shows 2, 4, 0, 1, 3, which is how the numbers
    // below come about.
    list().sortByColumn(ModuleListModel::Name, Qt::AscendingOrder);  // Fan, Far, Pump-A, Pump-B, Pump-C
    EXPECT_FALSE(window().applyToSelectedAction()->isEnabled());
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowCenter(0));
    EXPECT_EQ(list().selectedRow(), 2);  // Fan is the model's row 2
    EXPECT_TRUE(window().applyToSelectedAction()->isEnabled());
    QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(3));
    // The Ctrl click added "Pump-B" and made it the start of the range. The Shift click extends
    // from there to "Pump-C", and "Fan" stays selected.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCenter(4));
    EXPECT_EQ(list().selectedRows(), (std::vector{2, 1, 3}));  // Fan, Pump-B, Pump-C in the order shown
    // With several rows selected there is no single row to act on, and -1 says so.
    EXPECT_EQ(list().selectedRow(), -1);

    // The spy must exist before the action is triggered, as it records only signals sent after its
    // creation.
    QSignalSpy applied(&window(), &gui::MainWindow::applyToSelectedRequested);
    window().applyToSelectedAction()->trigger();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0][0].value<std::vector<int>>(), (std::vector{2, 1, 3}));

    // Set ALL and Reset address one module: with several selected they ask
    // for one and send nothing.
    const std::size_t sent = requests().size();
    window().resetButton()->click();
    EXPECT_EQ(m_services.LastMessage(), gui::text(Text::ChooseModule));
    EXPECT_EQ(requests().size(), sent);

    // A plain click selects one again.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowCenter(1));
    EXPECT_EQ(list().selectedRows(), (std::vector{4}));  // Far
    list().clearSelection();
    EXPECT_FALSE(window().applyToSelectedAction()->isEnabled());
}

TEST_F(ModuleListWindow, ExportSavesTheRowsShownInTheOrderShownAsTheCommandLinesCsv) {
    openAndSearch();
    window().filterField()->setText(QStringLiteral("pump"));
    list().sortByColumn(ModuleListModel::Name, Qt::DescendingOrder);
    const QString path = m_dir.path() + QStringLiteral("/modules.csv");
    // The answer is laid down before the action runs, since the export asks for its path while
    // trigger() is under way.
    m_services.SetNextSaveAnswer(path);
    window().exportListAction()->trigger();
    EXPECT_EQ(m_services.LastMessage(), gui::text(Text::ExportOk).arg(path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One heading and the three "pump" rows; the filtered-out modules must not be in the file.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("generation,name,ip,mac,version,adapter"));
    const int order[] = {3, 1, 0};  // Pump-C, Pump-B, Pump-A
    for (int i = 0; i < 3; ++i) {
        const sim::SimModule& m = m_modules[static_cast<std::size_t>(order[i])];
        // A plain split at commas is enough because none of these names or values contains a
        // comma, so no field needs quotes.
        const QStringList f = lines[i + 1].split(u',');
        ASSERT_EQ(f.size(), 6) << lines[i + 1].toStdString();
        EXPECT_EQ(f[0], QStringLiteral("current"));
        EXPECT_EQ(f[1].toStdString(), m.name());
        EXPECT_EQ(f[2].toStdString(), proto::FormatIpv4(m.ip()));
        EXPECT_EQ(f[3].toStdString(), proto::FormatMac(m.mac));
        EXPECT_EQ(f[4].toStdString(), std::to_string(m.version));
        EXPECT_EQ(f[5], QStringLiteral("lo"));
    }

    // An existing file is replaced only when the operator says so; a file
    // that cannot be written is reported, not claimed as saved.
    m_services.SetNextSaveAnswer(path);
    window().exportListAction()->trigger();
    EXPECT_EQ(m_services.questions.size(), 1u);
    EXPECT_EQ(m_services.LastMessage(), gui::text(Text::ExportOk).arg(path));  // the earlier one: nothing new
    m_services.SetNextSaveAnswer(m_dir.path() + QStringLiteral("/no/such/folder.csv"));
    window().exportListAction()->trigger();
    // Filling the placeholder with an empty text leaves the fixed beginning of the message to
    // compare with. This works as long as nothing follows the placeholder.
    EXPECT_TRUE(m_services.LastMessage().startsWith(gui::text(Text::ExportFailed).arg(QString())));
}

TEST_F(ModuleListWindow, DuplicateAndForeignAddressesAreMarkedAfterASearch) {
    openAndSearch();
    // Finds the row by the module's MAC, so the result doesn't depend on the order in which the
    // replies came in.
    auto tip = [&](int i) {
        const int r = rowOf(m_modules[static_cast<std::size_t>(i)].mac);
        return window().modules().data(window().modules().index(r, ModuleListModel::Ip), Qt::ToolTipRole).toString();
    };
    EXPECT_TRUE(tip(1).startsWith(gui::text(Text::MarkDuplicateIp)));
    EXPECT_TRUE(tip(3).startsWith(gui::text(Text::MarkDuplicateIp)));
    EXPECT_TRUE(tip(4).startsWith(gui::text(Text::MarkOtherSubnet)));
    EXPECT_TRUE(tip(0).isEmpty());
    EXPECT_TRUE(tip(2).isEmpty());
}

}  // namespace
}  // namespace orb::test
