// Searching every adapter at once from the window: the "All adapters" entry,
// rows that keep the adapter they were heard on (tooltip, read status,
// marks, export), and reads and writes of a row going out on that adapter.
// Two adapters on loopback: "lo" at 127.0.0.1 and "seg2" at 127.0.0.2, each
// with its own MAC; the simulator answers both, so every module is listed
// once per adapter.
#include <QFile>
#include <QPushButton>
#include <atomic>

#include "gui/module_marks.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/diagnosis_line.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::ModuleListModel;
using gui::Text;

const proto::Mac kSecondMac{0x02, 0x53, 0x45, 0x47, 0x00, 0x02};

net::Adapter secondAdapter() {
    net::Adapter a = loopbackAdapter();
    a.number = 2;
    a.description = "Second segment";
    a.name = "seg2";
    a.hardwareAddress.assign(kSecondMac.begin(), kSecondMac.end());
    a.ipv4 = "127.0.0.2";
    return a;
}

class AllAdapters : public WindowTest {
protected:
    std::vector<sim::SimModule> m_modules{sim::MakeCurrentModule(41, 0), sim::MakeLegacyModule(41, 0)};
    const sim::SimModule& current() const { return m_modules[0]; }

    void openTwo(bool chinese = false) {
        Options o;
        o.chinese = chinese;
        o.behaviour.rebootMs = 0;  // written modules answer again at once
        o.adapters = {loopbackAdapter(), secondAdapter()};
        open(m_modules, o);
    }
    int rowOn(const proto::Mac& mac, const std::string& adapter) const {
        for (int r = 0; r < m_window->modules().rowCount(); ++r) {
            const proto::SearchRow& row = m_window->modules().row(r);
            if (gui::moduleMac(row) == mac && row.adapter == adapter) return r;
        }
        return -1;
    }
    QString tooltip(int row) const {
        return m_window->modules()
            .data(m_window->modules().index(row, ModuleListModel::Name), Qt::ToolTipRole)
            .toString();
    }
    std::optional<proto::ConfigFrame> lastWrite() const {
        const std::vector<proto::ConfigFrame> sent = requests();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->command() == static_cast<std::uint8_t>(proto::Command::WriteAll)) return *it;
        return std::nullopt;
    }
};

TEST_F(AllAdapters, SelectorOffersAllAdaptersFirstAndChosenOnlyWhenSeveral) {
    const struct {
        bool chinese;
        std::vector<net::Adapter> adapters;
        QStringList entries;
        QString info;
    } cases[] = {
        {false,
         {loopbackAdapter(), secondAdapter()},
         {QStringLiteral("All adapters"), QStringLiteral("1.Loopback (lo)"), QStringLiteral("2.Second segment (seg2)")},
         QStringLiteral("IP:127.0.0.1, MAC: 02:48:4F:53:54:01\nIP:127.0.0.2, MAC: 02:53:45:47:00:02")},
        {true,
         {loopbackAdapter(), secondAdapter()},
         {QStringLiteral("所有网卡"), QStringLiteral("1.Loopback (lo)"), QStringLiteral("2.Second segment (seg2)")},
         QStringLiteral("IP:127.0.0.1, MAC: 02:48:4F:53:54:01\nIP:127.0.0.2, MAC: 02:53:45:47:00:02")},
        // One adapter: its entry alone, chosen, as always.
        {false,
         {loopbackAdapter()},
         {QStringLiteral("1.Loopback (lo)")},
         QStringLiteral("IP:127.0.0.1, MAC: 02:48:4F:53:54:01")},
    };
    for (const auto& c : cases) {
        auto w = makeWindow(c.chinese, loopbackEngine(), c.adapters);
        QStringList entries;
        for (int i = 0; i < w->adapterSelector()->count(); ++i) entries << w->adapterSelector()->itemText(i);
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(w->adapterSelector()->selection(), 0);
        EXPECT_EQ(w->adapterSelector()->currentText(), c.entries.front());
        EXPECT_EQ(w->adapterSelector()->accessibleDescription(), c.info);
        EXPECT_EQ(w->runner().engine().HostIp(), "127.0.0.1");
    }
    gui::setChinese(false);
}

TEST_F(AllAdapters, SearchListsEveryModuleOnEachAdapterAndTheTooltipNamesIt) {
    openTwo();
    ASSERT_TRUE(search());
    ASSERT_EQ(window().modules().rowCount(), 4);
    for (const sim::SimModule& m : m_modules) {
        for (const char* adapter : {"lo", "seg2"}) {
            const int row = rowOn(m.mac, adapter);
            ASSERT_GE(row, 0) << m.name() << " on " << adapter;
            EXPECT_EQ(tooltip(row), QStringLiteral("Adapter: %1").arg(QString::fromLatin1(adapter)));
        }
    }
    // One wait for both: the search requests went out once per pass and adapter.
    EXPECT_EQ(requests().size(), 4u);

    // The export names each row's adapter.
    const QString path = m_dir.path() + QStringLiteral("/all.csv");
    m_services.SetNextSaveAnswer(path);
    window().exportListAction()->trigger();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("generation,name,ip,mac,version,adapter"));
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(lines[r + 1].endsWith(u',' + QString::fromStdString(window().modules().row(r).adapter)))
            << lines[r + 1].toStdString();
}

TEST_F(AllAdapters, ReadAndWriteOfARowGoOutOnTheAdapterItWasHeardOn) {
    openTwo();
    ASSERT_TRUE(search());
    const int onSecond = rowOn(current().mac, "seg2");
    ASSERT_GE(onSecond, 0);
    emit window().moduleList()->rowDoubleClicked(onSecond);
    ASSERT_TRUE(waitEnded(window().moduleList()));
    EXPECT_EQ(status(), gui::MainWindow::statusText(QStringLiteral("Get Config Success! (adapter seg2)")));
    EXPECT_EQ(window().block(), current().config);

    // The write carries the second adapter's MAC, the module's row says where.
    window().rebootLockTimer().setInterval(1);
    window().moduleList()->selectRowAt(onSecond);
    window().setAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::WriteAllOk); }));
    ASSERT_TRUE(lastWrite());
    EXPECT_EQ(lastWrite()->hostMac(), kSecondMac);
    EXPECT_EQ(*lastWrite(), proto::BuildWriteRequest(proto::Generation::Current, 1, current().mac, kSecondMac,
                                                     window().block().bytes()));
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::RebootDone); }));

    // The same module's row on the first adapter writes with the first MAC;
    // a search afterwards goes to both adapters again.
    window().moduleList()->selectRowAt(rowOn(current().mac, "lo"));
    window().setAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::WriteAllOk); }));
    ASSERT_EQ(requests().size(), 7u) << "four search requests, the read, two writes";
    EXPECT_EQ(lastWrite()->hostMac(), kHostMac);
    ASSERT_TRUE(waitUntil([&] { return window().searchButton()->isEnabled(); }));
    ASSERT_TRUE(search());
    EXPECT_EQ(window().modules().rowCount(), 4);
}

TEST_F(AllAdapters, ChoosingOneAdapterSearchesItAloneWithTheTextsOfOne) {
    openTwo(true);
    window().adapterSelector()->select(2);
    window().onAdapterChosen();
    EXPECT_EQ(window().runner().engine().HostIp(), "127.0.0.2");
    EXPECT_EQ(window().adapterSelector()->accessibleDescription(),
              QStringLiteral("IP:127.0.0.2, MAC: 02:53:45:47:00:02"));
    ASSERT_TRUE(search());
    ASSERT_EQ(window().modules().rowCount(), 2);
    EXPECT_EQ(window().modules().row(0).adapter, "seg2");
    EXPECT_TRUE(tooltip(0).isEmpty()) << "one adapter: the list is as it always was";
    emit window().moduleList()->rowDoubleClicked(rowOn(current().mac, "seg2"));
    ASSERT_TRUE(waitEnded(window().moduleList()));
    EXPECT_EQ(status(), statusOf(Text::ReadOk));
    EXPECT_EQ(status(), gui::MainWindow::statusText(QStringLiteral("获取配置成功")));

    // Back to every adapter.
    window().adapterSelector()->select(0);
    window().onAdapterChosen();
    ASSERT_TRUE(search());
    EXPECT_EQ(window().modules().rowCount(), 4);
    EXPECT_EQ(tooltip(rowOn(current().mac, "seg2")), QStringLiteral("网卡：seg2"));
}

// Each row is judged against its own adapter's network: the same address on
// two segments is no conflict, and "outside the network" is the row's adapter's.
// An empty search of every adapter: each is checked, and what the line shows
// names the adapter it belongs to.
TEST_F(AllAdapters, AnEmptySearchIsDiagnosedOnEachAdapter) {
    m_modules.clear();
    openTwo();
    std::atomic<int> runs{0};
    m_window->diagnosis().setProbeFactory([&runs] {
        ++runs;
        return std::make_unique<test_support::FakeProbe>();  // nothing wrong with the host
    });
    ASSERT_TRUE(search());
    auto& line = *m_window->diagnosisLine();
    ASSERT_TRUE(waitUntil([&] { return !m_window->diagnosis().running() && !line.text().isEmpty(); }, 20000));
    EXPECT_EQ(runs, 1);
    // The first adapter's silence, named as that adapter's.
    EXPECT_TRUE(line.text().startsWith(QStringLiteral("lo: no module answered two searches from lo")))
        << line.text().toStdString();
    // Both adapters searched twice by the checks (the window's own search
    // sent two passes on each before them).
    int searches = 0;
    for (const proto::ConfigFrame& f : requests())
        if (f.command() == static_cast<std::uint8_t>(proto::Command::Search)) ++searches;
    EXPECT_GE(searches, 4 + 4);
}

TEST(AllAdaptersMarks, EachRowIsJudgedAgainstItsOwnAdapter) {
    net::Adapter eth1 = loopbackAdapter(), eth2 = loopbackAdapter();
    eth1.name = "eth1";
    eth1.ipv4 = "192.168.5.1";
    eth1.prefix = 24;
    eth2.name = "eth2";
    eth2.ipv4 = "10.0.0.1";
    eth2.prefix = 24;
    auto row = [](const char* ip, const char* mac, const char* adapter) {
        return proto::SearchRow{"M", ip, mac, "16", adapter};
    };
    const std::vector<proto::SearchRow> rows{
        row("192.168.5.20", "02:00:00:00:00:01", "eth1"), row("10.0.0.20", "02:00:00:00:00:02", "eth2"),
        row("192.168.5.20", "02:00:00:00:00:03", "eth1"), row("192.168.5.21", "02:00:00:00:00:04", "eth2"),
        row("10.0.0.21", "02:00:00:00:00:05", "eth2"),    row("10.0.0.22", "02:00:00:00:00:06", "gone0")};
    const std::vector<QString> marks = gui::moduleMarks(std::vector{eth1, eth2}, rows);
    ASSERT_EQ(marks.size(), rows.size());
    EXPECT_TRUE(marks[0].startsWith(gui::textIn(Text::MarkDuplicateIp, false))) << marks[0].toStdString();
    EXPECT_TRUE(marks[2].startsWith(gui::textIn(Text::MarkDuplicateIp, false)));
    EXPECT_TRUE(marks[1].isEmpty()) << marks[1].toStdString();
    EXPECT_TRUE(marks[3].startsWith(gui::textIn(Text::MarkOtherSubnet, false))) << "192.168.5.21 is not eth2's";
    EXPECT_TRUE(marks[3].contains(QStringLiteral("10.0.0.0/24")));
    EXPECT_TRUE(marks[4].isEmpty());
    EXPECT_TRUE(marks[5].startsWith(gui::textIn(Text::MarkOtherSubnet, false))) << "an unknown adapter: the first's";

    // The tooltip keeps both: the adapter on its line, the mark after a blank line.
    ModuleListModel model;
    model.append(rows);
    model.setMarks(marks);
    const auto tip = [&](int r) { return model.data(model.index(r, ModuleListModel::Ip), Qt::ToolTipRole); };
    EXPECT_EQ(tip(3).toString(), marks[3]);
    EXPECT_TRUE(tip(4).isNull());
    model.setAdapterShown(true);
    EXPECT_EQ(tip(3).toString(),
              gui::text(Text::RowAdapter).arg(QStringLiteral("eth2")) + QStringLiteral("\n\n") + marks[3]);
    EXPECT_EQ(tip(4).toString(), gui::text(Text::RowAdapter).arg(QStringLiteral("eth2")));
}

}  // namespace
}  // namespace orb::test
