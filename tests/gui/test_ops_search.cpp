// Search in two passes against simulated modules: what is listed, once per
// module, in which order; the requests on the wire; the end of the search;
// faults in the answers.
#include <set>

#include "protocol/search_answer.h"
#include "sim/module.h"
#include "test_ops_fixture.h"

namespace orb::test {
namespace {

using proto::Generation;

class OpsSearch : public OpsFixture, public ::testing::WithParamInterface<bool> {};

// Rows show name, IP, MAC and version exactly as the answers gave them; the
// current modules (first pass) come before the legacy ones.
TEST_P(OpsSearch, ListsCurrentThenLegacyModulesWithTheirTexts) {
    const std::vector<sim::SimModule> modules = sim::MakeModules(7, 3, 2);
    OpsOptions o;
    o.chinese = GetParam();
    Open(modules, o);

    dlg().OnSearch();
    EXPECT_FALSE(dlg().IsItemEnabled(1014));
    EXPECT_FALSE(dlg().IsItemEnabled(1043));
    EXPECT_EQ(Status(), StatusOf(GetParam() ? "正在搜索设备....." : "Searching Device....."));
    ASSERT_TRUE(WaitUntil([&] { return Status() == StatusOf(GetParam() ? "设备搜索完成!" : "Searching Finished!"); }));

    ASSERT_EQ(list().ItemCount(), 5);
    for (int r = 0; r < 5; ++r) {
        const sim::SimModule& m = modules[static_cast<std::size_t>(r)];
        EXPECT_EQ(list().CellText(r, 0).toStdString(), m.name());
        EXPECT_EQ(list().CellText(r, 1).toStdString(), proto::FormatIpv4(m.ip()));
        EXPECT_EQ(list().CellText(r, 2).toStdString(), proto::FormatMac(m.mac));
        EXPECT_EQ(list().CellText(r, 3).toStdString(), m.isLegacy() ? "1.0" : std::to_string(m.version));
    }
    EXPECT_TRUE(dlg().IsItemEnabled(1014));
    EXPECT_TRUE(dlg().IsItemEnabled(1043));
    EXPECT_EQ(dlg().rowsAtSecondPass, std::vector<int>{3}) << "the second pass starts after every first-pass row is shown";

    // One request per pass, nothing but signature and command.
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], proto::BuildSearchRequest(Generation::Current));
    EXPECT_EQ(requests[1], proto::BuildSearchRequest(Generation::Legacy));
    EXPECT_TRUE(dlg().Engine().RequestFrame().isAllZero());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OpsSearch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

// Every answer twice, and one MAC answering both passes: each module once,
// the one answering both with its first-pass name, IP and version.
TEST_F(OpsFixture, EachModuleIsListedOnce) {
    std::vector<sim::SimModule> modules = sim::MakeModules(3, 2, 1);
    sim::SimModule twin = sim::MakeLegacyModule(3, 9);
    twin.mac = modules[0].mac;
    modules.push_back(twin);
    OpsOptions o;
    o.behaviour.duplicateRate = 1;
    Open(modules, o);

    ASSERT_TRUE(Search());
    ASSERT_EQ(list().ItemCount(), 3);
    std::set<QString> macs;
    for (int r = 0; r < list().ItemCount(); ++r) macs.insert(list().CellText(r, 2));
    EXPECT_EQ(macs.size(), 3u);
    const int row = RowOf(modules[0].mac);
    EXPECT_EQ(list().CellText(row, 0).toStdString(), modules[0].name());
    EXPECT_EQ(list().CellText(row, 3).toStdString(), std::to_string(modules[0].version));
}

// Hundreds of answers within 150 ms arrive in batches: all of them listed,
// none twice, and the first pass complete before the second one starts.
TEST_F(OpsFixture, ABurstOfAnswersIsListedCompletely) {
    OpsOptions o;
    o.behaviour.jitterMs = 150;
    Open(sim::MakeModules(11, 400, 20), o);
    ASSERT_TRUE(Search());
    EXPECT_EQ(list().ItemCount(), 420);
    std::set<QString> macs;
    for (int r = 0; r < list().ItemCount(); ++r) macs.insert(list().CellText(r, 2));
    EXPECT_EQ(macs.size(), 420u);
    EXPECT_EQ(dlg().rowsAtSecondPass, std::vector<int>{400});
    for (int r = 400; r < 420; ++r) EXPECT_EQ(list().CellText(r, 3), QStringLiteral("1.0"));
}

// A frame with another code: ignored by the first pass, the end of the second.
TEST_F(OpsFixture, AForeignFrameEndsOnlyTheSecondPass) {
    OpsOptions o;
    o.behaviour.foreignFirst = true;  // a read answer from a stranger before every answer
    Open(sim::MakeModules(5, 2, 2), o);
    ASSERT_TRUE(Search());
    ASSERT_EQ(list().ItemCount(), 2);
    for (int r = 0; r < 2; ++r) EXPECT_NE(list().CellText(r, 3), QStringLiteral("1.0"));
}

TEST_F(OpsFixture, NoModuleLeavesTheListEmptyAndFinishes) {
    Open({});
    list().AppendRow({"old", "10.0.0.1", "02:00:00:00:00:01", "3"});
    ASSERT_TRUE(Search());
    EXPECT_EQ(list().ItemCount(), 0);
    EXPECT_EQ(RequestCount(), 2u);
}

// Modules that answer by broadcast rather than to the sender.
TEST_F(OpsFixture, BroadcastAnswersAreListed) {
    OpsOptions o;
    o.mode = sim::ReplyMode::Broadcast;
    Open(sim::MakeModules(2, 2, 1), o);
    ASSERT_TRUE(Search());
    EXPECT_EQ(list().ItemCount(), 3);
}

// Search while a search runs: nothing changes, nothing more is sent; a
// double-click meanwhile fills the MAC boxes but reads nothing.
TEST_F(OpsFixture, NothingStartsWhileASearchRuns) {
    const auto modules = sim::MakeModules(4, 2, 1);
    Open(modules);
    dlg().OnSearch();
    ASSERT_TRUE(dlg().Engine().Busy());
    ASSERT_TRUE(WaitUntil([&] { return list().ItemCount() >= 1; }));
    dlg().OnSearch();
    EXPECT_GE(list().ItemCount(), 1) << "a refused search keeps the rows";

    emit list().rowDoubleClicked(0);
    const QString mac = QString::fromStdString(proto::FormatMac(modules[0].mac));
    EXPECT_EQ(dlg().ItemText(1054), mac.left(2));
    EXPECT_EQ(dlg().ItemText(1089), mac.mid(15, 2));

    ASSERT_TRUE(WaitUntil([&] { return Status() == StatusOf("Searching Finished!"); }));
    EXPECT_EQ(list().ItemCount(), 3);
    EXPECT_EQ(RequestCount(), 2u) << "one search of two passes, no read";
}

}  // namespace
}  // namespace orb::test
