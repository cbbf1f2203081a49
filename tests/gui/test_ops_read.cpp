// Reading a module's configuration: the window set up for its generation,
// the block or record shown, and the replies that must not be taken.
#include <QComboBox>

#include "protocol/search_answer.h"
#include "sim/module.h"
#include "test_ops_fixture.h"
#include "ui/ip_address.h"
#include "ui/port_dlg.h"

namespace orb::test {
namespace {

using namespace ui::port_id;
using proto::Generation;

// Control ids on the main window that a legacy read disables and a later current read enables
// again; the legacy layout test checks both directions.
constexpr int kCurrentOnlyRows[] = {1128, 1057, 1109, 1129, 1116, 1115, 1130, 1063, 1114};
// Control ids on the single port page that must be disabled while a legacy record is shown.
constexpr int kLegacyDisabled[] = {1082, 1131, 1101, 1120, 1132, 1108, 1072, 1133, 1137,
                                   1109, 1073, 1134, 1138, 1110, 1074, 1135, 1112, 1076};

// A current module with its second port on, and a legacy TCP client.
std::vector<sim::SimModule> TwoGenerations() {
    // Callers index the result: 0 is the current module, 1 the legacy one.
    sim::SimModule current = sim::MakeCurrentModule(21, 0);
    current.config.port(0).setPortEnabled(true);
    current.config.setDhcpEnabled(true);
    sim::SimModule legacy = sim::MakeLegacyModule(21, 0);
    // The values set here come back on the page as combo positions or as text: 7 data bits are
    // expected at position 2, 2 stop bits at position 1, even parity at position 1, and the baud
    // rate as the text 115200.
    legacy.legacy.setNetMode(static_cast<std::uint8_t>(proto::NetMode::TcpClient));
    legacy.legacy.setBaudRate(115200);
    legacy.legacy.setParity(static_cast<std::uint8_t>(proto::Parity::Even));
    legacy.legacy.setDataBits(7);
    legacy.legacy.setStopBits(2);
    legacy.legacy.setPackTimeout(40);
    legacy.legacy.setRetryCount(9);
    legacy.legacy.setDestIp({192, 168, 1, 200});
    legacy.legacy.setDestPort(4001);
    return {current, legacy};
}

class OpsRead : public OpsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(OpsRead, CurrentModuleIsShownAndTheWindowSetUpForIt) {
    OpsOptions o;
    o.chinese = GetParam();
    const auto modules = TwoGenerations();
    const sim::SimModule& m = modules[0];
    Open(modules, o);
    ASSERT_TRUE(Search());
    ASSERT_TRUE(Read(m.mac));

    EXPECT_EQ(*dlg().m_pConfig, m.config);
    EXPECT_EQ(Status(), StatusOf(GetParam() ? "获取配置成功" : "Get Config Success!"));
    EXPECT_EQ(dlg().ItemText(1053).toStdString(), m.name()) << "the refresh (1027) ran before the end";
    EXPECT_EQ(dlg().m_ipCtrl->GetAddress(), m.config.moduleIp());
    EXPECT_TRUE(dlg().IsChecked(1057));
    EXPECT_TRUE(dlg().IsItemShown(1098)) << "second port on";
    EXPECT_FALSE(dlg().IsItemShown(1097));
    for (int id : {1117, 1126}) EXPECT_TRUE(dlg().IsItemShown(id)) << id;
    EXPECT_TRUE(dlg().m_pSinglePage->IsItemShown(kSetPort));
    for (int id : {1017, 1043, 1014}) EXPECT_TRUE(dlg().IsItemEnabled(id)) << id;
    EXPECT_EQ(dlg().m_legacySelected, 0);

    const auto requests = Requests();
    // Two search passes and one read make three requests, so the read is at index 2.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2], proto::BuildReadRequest(Generation::Current, m.mac));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OpsRead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

// A legacy read after a current one: the record on the single page in the
// legacy layout, the rows legacy modules lack disabled, the block untouched;
// a current read afterwards undoes the layout.
TEST_F(OpsFixture, LegacyModuleIsShownOnTheSinglePageInTheLegacyLayout) {
    const auto modules = TwoGenerations();
    const proto::LegacyConfig& r = modules[1].legacy;
    Open(modules);
    ASSERT_TRUE(Search());
    ASSERT_TRUE(Read(modules[0].mac));
    ui::CPortDlg& page = *dlg().m_pSinglePage;
    // Both settings are planted so that the legacy read has something to undo: afterwards kRandom
    // must be unchecked, kDestType at 0, and the local port and destination address editable.
    page.SetCheck(kRandom, true);  // left over from the current module
    page.ComboSetCurSel(kDestType, 1);
    // A copy by value; a reference would follow the block, and the later comparison would prove
    // nothing.
    const proto::DeviceConfig blockBefore = *dlg().m_pConfig;

    ASSERT_TRUE(Read(modules[1].mac));
    EXPECT_EQ(Status(), StatusOf("Get Config Success!"));
    EXPECT_EQ(*dlg().m_pConfig, blockBefore);
    EXPECT_EQ(dlg().m_legacySelected, 1);
    EXPECT_TRUE(dlg().IsItemShown(1097));
    EXPECT_FALSE(dlg().IsItemShown(1098));
    for (int id : {1117, 1126}) EXPECT_FALSE(dlg().IsItemShown(id)) << id;
    EXPECT_FALSE(page.IsItemShown(kSetPort));

    EXPECT_EQ(dlg().ItemText(1053).toStdString(), r.moduleName());
    EXPECT_EQ(dlg().m_ipCtrl->GetAddress(), r.moduleIp());
    EXPECT_EQ(dlg().m_maskCtrl->GetAddress(), r.subnetMask());
    EXPECT_EQ(dlg().m_gatewayCtrl->GetAddress(), r.gateway());
    EXPECT_EQ(page.ComboCurSel(kNetMode), 1);
    EXPECT_EQ(page.ItemText(kBaud), QStringLiteral("115200"));
    EXPECT_EQ(page.ComboCurSel(kParity), 1);
    EXPECT_EQ(page.ComboCurSel(kDataBits), 2);
    EXPECT_EQ(page.ComboCurSel(kStopBits), 1);
    EXPECT_TRUE(page.IsChecked(kClearOnConnect));
    EXPECT_EQ(page.ItemText(kLocalPort), QStringLiteral("502"));
    EXPECT_EQ(page.ItemText(kDestPort), QStringLiteral("4001"));
    EXPECT_EQ(page.ItemText(kPackTimeout), QStringLiteral("40"));
    EXPECT_EQ(page.ItemText(kRetryCount), QStringLiteral("9"));
    EXPECT_EQ(page.m_destIpCtrl->GetAddress(), r.destIp());

    // The destination a legacy module uses is visible and, for a client, editable.
    EXPECT_FALSE(page.IsChecked(kRandom));
    EXPECT_TRUE(page.IsItemEnabled(kLocalPort));
    EXPECT_EQ(page.ComboCurSel(kDestType), 0);
    EXPECT_TRUE(page.IsItemShown(kDestIp));
    EXPECT_FALSE(page.IsItemShown(kDomainName));
    EXPECT_TRUE(page.IsItemEnabled(kDestIp));
    EXPECT_TRUE(page.IsItemEnabled(kDestPort));

    for (int id : kLegacyDisabled) EXPECT_FALSE(page.IsItemEnabled(id)) << id;
    for (int id : {kRetryLabel, kRetryCount, kRetryHelp}) EXPECT_TRUE(page.IsItemShown(id)) << id;
    for (int id : kCurrentOnlyRows) EXPECT_FALSE(dlg().IsItemEnabled(id)) << id;

    const auto requests = Requests();
    // The last request must use the legacy form, chosen from the version text in the row rather
    // than from the module read before.
    EXPECT_EQ(requests.back(), proto::BuildReadRequest(Generation::Legacy, modules[1].mac));

    // Going back to a current module must lift the legacy layout: main window rows enabled, retry
    // fields hidden, and 1117 and 1126 visible again.
    ASSERT_TRUE(Read(modules[0].mac));
    for (int id : kCurrentOnlyRows) EXPECT_TRUE(dlg().IsItemEnabled(id)) << id;
    for (int id : {kRetryLabel, kRetryCount, kRetryHelp}) EXPECT_FALSE(page.IsItemShown(id)) << id;
    for (int id : {1117, 1126}) EXPECT_TRUE(dlg().IsItemShown(id)) << id;
}

// Replies a read must not take, and what the operator sees then.
struct ReadFault {
    const char* name;
    bool legacy;
    sim::Behaviour behaviour;
    bool shown;          // the module's configuration reaches the window
    const char* status;  // after the prefix
};
void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

// Returns a default behaviour with the change made by the callback. The parameter is a plain
// function pointer, so the lambdas in the table may not capture anything.
sim::Behaviour With(void (*set)(sim::Behaviour&)) {
    sim::Behaviour b;
    set(b);
    return b;
}

// A wrong length ends the read with the failure text. A stranger's frame or junk in front must be
// passed over, so the read still ends in success. A drop rate of 1 means no answer arrives, and
// the read ends with an empty status line.
const ReadFault kReadFaults[] = {
    {"CurrentWrongLength", false, With([](sim::Behaviour& b) { b.wrongLength = true; }), false, "Get Config Failed!"},
    {"LegacyWrongLength", true, With([](sim::Behaviour& b) { b.wrongLength = true; }), false, "Get Config Failed!"},
    {"CurrentStrangerFirst", false, With([](sim::Behaviour& b) { b.foreignFirst = true; }), true,
     "Get Config Success!"},
    {"LegacyStrangerFirst", true, With([](sim::Behaviour& b) { b.foreignFirst = true; }), true,
     "Get Config Success!"},
    {"CurrentJunkFirst", false, With([](sim::Behaviour& b) { b.junkCount = 3; }), true, "Get Config Success!"},
    {"CurrentSilence", false, With([](sim::Behaviour& b) { b.dropRate = 1; }), false, ""},
    {"LegacySilence", true, With([](sim::Behaviour& b) { b.dropRate = 1; }), false, ""},
};

class OpsReadFault : public OpsFixture, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(OpsReadFault, OnlyTheRightAnswerIsShown) {
    const ReadFault& f = GetParam();
    const auto modules = TwoGenerations();
    const sim::SimModule& m = modules[f.legacy ? 1 : 0];
    Open(modules);
    ASSERT_TRUE(Search());
    // The fault is switched on after the search, which therefore runs with normal answers. Set
    // earlier, a drop rate of 1 would leave the list without the module's row, and Read would
    // return false at once.
    sim_->WithSimulator([&](sim::Simulator& s) { s.setBehaviour(f.behaviour); });
    const proto::DeviceConfig blockBefore = *dlg().m_pConfig;

    // True means the read has ended, not that it worked: Read waits for an idle engine and an
    // enabled 1017, which silence reaches through the receive time-out.
    ASSERT_TRUE(Read(m.mac));
    EXPECT_EQ(Status(), StatusOf(f.status));
    const bool nameShown = dlg().ItemText(1053).toStdString() == m.name();
    // A legacy record is judged by the module name alone because it does not go into the current
    // block, which must stay as it was even when the read succeeds.
    if (f.legacy) {
        EXPECT_EQ(nameShown, f.shown);
        EXPECT_EQ(*dlg().m_pConfig, blockBefore);
    } else if (f.shown) {
        EXPECT_EQ(*dlg().m_pConfig, m.config);
    } else {
        EXPECT_EQ(*dlg().m_pConfig, blockBefore);
        EXPECT_FALSE(nameShown);
    }
    for (int id : {1017, 1043}) EXPECT_TRUE(dlg().IsItemEnabled(id)) << id;
    EXPECT_FALSE(dlg().Engine().SocketOpen());
}

INSTANTIATE_TEST_SUITE_P(Faults, OpsReadFault, ::testing::ValuesIn(kReadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpsFixture, DoubleClickOnNoRowEmptiesTheMacBoxesAndSendsNothing) {
    Open({});
    // The boxes are filled first, so that finding them empty afterwards is the work of the
    // double-click.
    for (int id : {1054, 1067, 1086, 1087, 1088, 1089}) dlg().SetItemText(id, QStringLiteral("AA"));
    emit list().rowDoubleClicked(-1);
    for (int id : {1054, 1067, 1086, 1087, 1088, 1089}) EXPECT_EQ(dlg().ItemText(id), QString()) << id;
    EXPECT_FALSE(dlg().Engine().Busy());
    EXPECT_TRUE(dlg().IsItemEnabled(1017));
    EXPECT_EQ(RequestCount(), 0u);
}

// A version that only begins with 1.0 is a current module.
TEST_F(OpsFixture, OnlyTheVersionTextOneDotZeroMarksALegacyModule) {
    Open({});
    // Rows added by hand need no search, so the log holds the two reads alone: index 0 for version
    // 1.00, read as current, and index 1 for 1.0, read as legacy.
    list().AppendRow({"a", "10.0.0.1", "02:00:00:00:00:01", "1.00"});
    list().AppendRow({"b", "10.0.0.2", "02:00:00:00:00:02", "1.0"});
    emit list().rowDoubleClicked(0);
    // No module answers, so this waits for the time-out. A double-click while the engine is busy
    // starts no read, and the second request would be missing.
    ASSERT_TRUE(WaitEnded(1017));
    emit list().rowDoubleClicked(1);
    ASSERT_TRUE(WaitEnded(1017));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], proto::BuildReadRequest(Generation::Current, {2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(requests[1], proto::BuildReadRequest(Generation::Legacy, {2, 0, 0, 0, 0, 2}));
}

}  // namespace
}  // namespace orb::test
