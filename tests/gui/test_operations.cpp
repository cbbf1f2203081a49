// The operations against simulated modules: search (both passes), read,
// Set ALL with the reboot lock, factory reset, the refusals that send
// nothing, and a socket that cannot be bound. Requests are checked byte for
// byte at the simulator; results through what the window shows.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/ip_field.h"
#include "gui/widgets/port_tabs.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::Text;
using proto::Generation;

// Runs whole operations through the window against simulated modules and checks both ends: the
// request bytes the simulator received, and the status, fields and buttons the window shows. Two
// modules are of the current generation and one is legacy, and the expected values come from these
// same objects. A test searches first, because reads, writes and resets address a module from the
// list; a write also takes its values from the pages, which a read fills. Operations end some time
// after the click, so the tests wait before they check. The refusal tests compare the number of
// requests before and after a click.
std::vector<sim::SimModule> modules() {
    sim::SimModule current = sim::MakeCurrentModule(31, 0);
    current.config.port(0).setPortEnabled(true);  // both pages in use
    return {current, sim::MakeCurrentModule(31, 1), sim::MakeLegacyModule(31, 0)};
}

// The parameter is the way the simulated modules send their replies, so each operation has to work
// with unicast and with broadcast answers.
class Operations : public WindowTest, public ::testing::WithParamInterface<sim::ReplyMode> {
protected:
    std::vector<sim::SimModule> m_modules = modules();
    // current() and legacy() go by position, so modules() must keep its order: entry 0 has both
    // ports in use and entry 2 is the legacy one.
    const sim::SimModule& current() const { return m_modules[0]; }
    const sim::SimModule& legacy() const { return m_modules[2]; }
    void openAndSearch(bool chinese = false) {
        Options o;
        o.mode = GetParam();
        o.chinese = chinese;
        open(m_modules, o);
        ASSERT_TRUE(search());
    }
};

TEST_P(Operations, SearchListsEveryModuleOnceWithItsTextsInBothPasses) {
    openAndSearch(true);
    // The whole list of requests is compared, so a repeated request fails as surely as a missing
    // one or the wrong order.
    EXPECT_EQ(requests(), (std::vector{proto::BuildSearchRequest(Generation::Current),
                                       proto::BuildSearchRequest(Generation::Legacy)}));
    ASSERT_EQ(window().modules().rowCount(), 3);
    for (const sim::SimModule& m : m_modules) {
        const int row = rowOf(m.mac);
        // Must hold before row is used as an index; it is negative for a module that isn't listed.
        ASSERT_GE(row, 0);
        const proto::SearchRow& r = window().modules().row(row);
        EXPECT_EQ(gui::isLegacy(r), m.isLegacy());
        EXPECT_EQ(gui::ModuleListModel::cellText(r, gui::ModuleListModel::Name).toStdString(), m.name());
        EXPECT_EQ(gui::ModuleListModel::cellText(r, gui::ModuleListModel::Ip).toStdString(), proto::FormatIpv4(m.ip()));
        EXPECT_EQ(window().modules().data(window().modules().index(row, 2), Qt::DisplayRole).toString().toStdString(),
                  proto::FormatMac(m.mac));
    }
    EXPECT_EQ(status(), statusOf(Text::SearchFinished));
    EXPECT_TRUE(window().searchButton()->isEnabled());
    EXPECT_TRUE(window().adapterSelector()->isEnabled());

    // A new search starts from an empty list.
    ASSERT_TRUE(search());
    // Still 3: had the second search added to the first, there would be 6 rows.
    EXPECT_EQ(window().modules().rowCount(), 3);
}

TEST_P(Operations, ReadShowsTheBlockAndALegacyRecordInItsLayout) {
    openAndSearch();
    ASSERT_TRUE(read(current().mac));
    EXPECT_EQ(status(), statusOf(Text::ReadOk));
    EXPECT_EQ(window().block(), current().config);
    EXPECT_EQ(window().basicPage().nameEdit()->text().toStdString(), current().name());
    EXPECT_TRUE(window().port2Switch()->isVisibleTo(&window()));
    EXPECT_TRUE(window().port2Switch()->isChecked());
    EXPECT_TRUE(window().dualTabs()->isVisibleTo(&window()));
    // The second page shows port(0), and the first belongs to port(1). The Set ALL test depends on
    // this when it edits the first page and expects port(1) to change.
    EXPECT_EQ(window().dualPage2().localPortEdit()->text().toUInt(), current().config.port(0).localPort());

    ASSERT_TRUE(read(legacy().mac));
    EXPECT_EQ(requests().back(), proto::BuildReadRequest(Generation::Legacy, legacy().mac));
    EXPECT_EQ(window().basicPage().nameEdit()->text().toStdString(), legacy().name());
    EXPECT_EQ(window().basicPage().ipField()->address(), legacy().legacy.moduleIp());
    // A legacy record has a single port page and no DHCP choice, so the window changes its layout
    // with the generation of the module read.
    EXPECT_FALSE(window().port2Switch()->isVisibleTo(&window()));
    EXPECT_TRUE(window().singleTabs()->isVisibleTo(&window()));
    EXPECT_FALSE(window().basicPage().dhcpBox()->isEnabled());
    EXPECT_TRUE(window().singlePage().retryEdit()->isVisibleTo(&window().singlePage()));
    EXPECT_EQ(window().block(), current().config) << "a legacy record is shown, not kept";

    // Reading a current module again has to undo what the legacy layout switched off or showed.
    ASSERT_TRUE(read(current().mac));
    EXPECT_TRUE(window().basicPage().dhcpBox()->isEnabled());
    EXPECT_FALSE(window().singlePage().retryEdit()->isVisibleTo(&window().singlePage()));
}

TEST_P(Operations, SetAllSendsTheBlockLocksForTheRebootAndUnlocks) {
    openAndSearch();
    ASSERT_TRUE(read(current().mac));
    // Reading fills the pages and selecting picks the module to write to. The two are separate,
    // and Set ALL needs both.
    select(current().mac);
    // Shortens the wait for the reboot, and has to come before the click. The time is still long
    // enough for the checks on the locked buttons to run before the lock ends.
    window().rebootLockTimer().setInterval(300);
    window().dualPage1().localPortEdit()->setText(QStringLiteral("4001"));
    const std::size_t before = requests().size();
    window().setAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::WriteAllOk); }));
    // Starts from the module's own block and changes one field, so the comparison also shows that
    // nothing else was altered on the way through the pages.
    proto::DeviceConfig expected = current().config;
    expected.port(1).setLocalPort(4001);
    EXPECT_EQ(window().block(), expected);
    ASSERT_EQ(requests().size(), before + 1);
    EXPECT_EQ(requests().back(),
              proto::BuildWriteRequest(Generation::Current, 1, current().mac, kHostMac, expected.bytes()));
    // The list and these buttons stay locked after the write has succeeded, until the reboot time
    // is over.
    for (QWidget* locked : std::initializer_list<QWidget*>{window().moduleList(), window().searchButton(),
                                                           window().resetButton(), window().setAllButton()})
        EXPECT_FALSE(locked->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::RebootDone); }));
    EXPECT_TRUE(window().searchButton()->isEnabled());
    EXPECT_TRUE(window().setAllButton()->isEnabled());
    EXPECT_TRUE(window().adapterSelector()->isEnabled());
}

TEST_P(Operations, LegacyWriteSendsTheRecordFromThePages) {
    openAndSearch();
    // This test doesn't look at the lock, so it lets it end almost at once.
    window().rebootLockTimer().setInterval(1);
    ASSERT_TRUE(read(legacy().mac));
    select(legacy().mac);
    window().basicPage().nameEdit()->setText(QStringLiteral("LEGACY-RENAMED"));
    window().setAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::WriteAllOk); }));
    // The expected record is a copy of the simulated one with only the name changed; all its other
    // bytes must survive being shown and collected again.
    proto::LegacyConfig record = legacy().legacy;
    ASSERT_EQ(record.setModuleName("LEGACY-RENAMED"), proto::TextResult::Ok);
    EXPECT_EQ(requests().back(),
              proto::BuildWriteRequest(Generation::Legacy, 1, legacy().mac, kHostMac, record.bytes()));
}

TEST_P(Operations, ResetOfACurrentAndOfALegacyModule) {
    openAndSearch();
    // A reset needs a selected module but no read, as its request carries no settings.
    select(m_modules[1].mac);
    window().resetButton()->click();
    ASSERT_TRUE(waitEnded(window().resetButton()));
    EXPECT_EQ(status(), statusOf(Text::ResetOk));
    EXPECT_EQ(requests().back(), proto::BuildResetRequest(m_modules[1].mac));
    EXPECT_TRUE(m_services.messages.empty());

    select(legacy().mac);
    window().resetButton()->click();
    ASSERT_TRUE(waitEnded(window().resetButton()));
    // The current module gave no message, so this single one belongs to the legacy reset. The
    // request is built the same way for both generations.
    ASSERT_EQ(m_services.messages.size(), 1u);
    EXPECT_EQ(m_services.messages[0].text, QStringLiteral("isOld"));
    EXPECT_EQ(requests().back(), proto::BuildResetRequest(legacy().mac));
}

INSTANTIATE_TEST_SUITE_P(Replies, Operations, ::testing::Values(sim::ReplyMode::Unicast, sim::ReplyMode::Broadcast),
                         [](const auto& info) {
                             return info.param == sim::ReplyMode::Unicast ? "Unicast" : "Broadcast";
                         });

class Refusals : public WindowTest {};

TEST_F(Refusals, WritesAndResetsThatSendNothing) {
    std::vector<sim::SimModule> ms = modules();
    ms[1].config.setModuleIp({0, 0, 0, 0});
    // The rules every front end writes by, beyond the first numbers.
    sim::SimModule noMask = sim::MakeCurrentModule(31, 2);
    // Not a valid mask: its one bits are interrupted by the zero byte in second place.
    noMask.config.setSubnetMask({255, 0, 255, 0});
    sim::SimModule subnetBroadcast = sim::MakeCurrentModule(31, 3);
    // The mask leaves the last two bytes to the host, and 255.255 sets all of their bits, which is
    // the broadcast address of 10.213.0.0.
    subnetBroadcast.config.setModuleIp({10, 213, 255, 255});  // mask 255.255.0.0
    sim::SimModule loopbackLegacy = sim::MakeLegacyModule(31, 1);
    loopbackLegacy.legacy.setModuleIp({127, 0, 0, 1});
    // A name that fills its 21 bytes without a NUL: fine back to its own
    // module, too long for a legacy record's name, which keeps its NUL.
    sim::SimModule fullName = sim::MakeCurrentModule(31, 4);
    // Fills the field with the letters A to U, one for each of its 21 bytes, so no NUL ends the
    // name.
    for (std::size_t i = 0; i < proto::kModuleNameField.width; ++i)
        fullName.config.bytes()[proto::kModuleNameField.offset + i] = static_cast<std::uint8_t>('A' + i);
    // The list gets copies, while the cases below point at the local objects. That is enough,
    // because modules are found by MAC and the copies have the same ones.
    ms.insert(ms.end(), {noMask, subnetBroadcast, loopbackLegacy, fullName});
    gui::MainWindow& w = open(ms);
    ASSERT_TRUE(search());
    const std::size_t before = requests().size();

    const QString badParameters = QStringLiteral("Pamameters not correct,please check!");
    // Two entries point into ms, so ms must not grow once this table exists. The last case reads
    // the full name from a current module but selects the legacy one, where 21 letters exceed the
    // limit of 20.
    const struct {
        QPushButton* button;
        const sim::SimModule* read;      // read first; nullptr: nothing
        const sim::SimModule* selected;  // nullptr: no row selected
        QString message;
    } cases[] = {
        {w.setAllButton(), nullptr, nullptr,
         QStringLiteral("Please choose one module from module list,if there is none,please search first")},
        {w.resetButton(), nullptr, nullptr,
         QStringLiteral("Please choose one module from module list,if there is none,please search first")},
        {w.setAllButton(), &ms[1], &ms[1], badParameters},
        {w.setAllButton(), &noMask, &noMask, badParameters},
        {w.setAllButton(), &subnetBroadcast, &subnetBroadcast, badParameters},
        {w.setAllButton(), &loopbackLegacy, &loopbackLegacy, badParameters},
        {w.setAllButton(), &fullName, &ms[2], gui::text(Text::NameTooLong).arg(20)},
    };
    for (const auto& c : cases) {
        // Forgets earlier messages, so the one checked below comes from this case.
        m_services.Clear();
        if (c.read) {
            ASSERT_TRUE(read(c.read->mac));
        }
        if (c.selected) {
            select(c.selected->mac);
        } else {
            // Clears the selection the case before may have left.
            w.moduleList()->selectRowAt(-1);
        }
        // Counted after the read, which sends a request of its own; only what the click sends is
        // measured.
        const std::size_t sent = requests().size();
        c.button->click();
        EXPECT_EQ(m_services.LastMessage(), c.message);
        EXPECT_EQ(requests().size(), sent) << c.message.toStdString();
        // A refusal must leave nothing locked and nothing running, or the next case could not
        // start.
        EXPECT_TRUE(w.adapterSelector()->isEnabled());
        EXPECT_FALSE(w.runner().running());
    }
    EXPECT_GE(requests().size(), before);

    // The full name goes back to its own module byte for byte.
    w.rebootLockTimer().setInterval(1);
    ASSERT_TRUE(read(fullName.mac));
    select(fullName.mac);
    w.setAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(Text::WriteAllOk); }));
    // Cuts the name field out of the payload that was sent, at the same offset and width as in the
    // block.
    EXPECT_EQ(proto::ReadText(
                  requests().back().payload().subspan(proto::kModuleNameField.offset, proto::kModuleNameField.width)),
              fullName.config.moduleName());
}

TEST_F(Refusals, AnAddressThatCannotBeBoundIsReportedAndTheWindowStaysUsable) {
    net::Adapter foreign = loopbackAdapter();
    // Comes from a range reserved for documentation, so binding to it is expected to fail.
    foreign.ipv4 = "192.0.2.77";  // on no interface of this machine
    Options o;
    o.adapters = {foreign};
    gui::MainWindow& w = open({}, o);
    w.searchButton()->click();
    // Checked right after the click without waiting, so the failure must be reported before
    // click() returns. Only the beginning is compared, as the error number differs between
    // platforms.
    EXPECT_TRUE(status().startsWith(gui::MainWindow::statusText(QStringLiteral("bind error : "))))
        << status().toStdString();
    EXPECT_TRUE(w.searchButton()->isEnabled());
    EXPECT_TRUE(w.adapterSelector()->isEnabled());
    EXPECT_FALSE(w.runner().running());
}

TEST_F(Refusals, ClosingDuringASearchStopsTheWorker) {
    sim::Behaviour slow;
    // Holds the replies back so that the search is still running when the window is destroyed.
    slow.delayMs = 200;
    Options o;
    o.behaviour = slow;
    open(modules(), o);
    window().searchButton()->click();
    // If the search had already ended, closing the window would prove nothing about the worker.
    ASSERT_TRUE(window().runner().running());
    m_window.reset();  // joins the worker; nothing reaches a window that is gone
    // Runs the event loop once more, so that a call still queued for the destroyed window would
    // show up here.
    QCoreApplication::processEvents();
    SUCCEED();
}

}  // namespace
}  // namespace orb::test
