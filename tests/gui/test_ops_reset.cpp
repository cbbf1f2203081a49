// Factory reset, and what every operation leaves behind when the socket
// cannot be opened.
#include <QAbstractButton>
#include <cerrno>

#include "sim/module.h"
#include "test_ops_fixture.h"
#include "ui/ip_address.h"

namespace orb::test {
namespace {

using proto::Generation;

class OpsReset : public OpsFixture, public ::testing::WithParamInterface<bool> {};

// The module's acknowledgement on the status line; list, editors and block
// untouched; the button usable again.
TEST_P(OpsReset, CurrentModuleIsResetAndReported) {
    OpsOptions o;
    o.chinese = GetParam();
    const auto modules = sim::MakeModules(41, 2, 1);
    Open(modules, o);
    ASSERT_TRUE(Search());
    // Reading first puts a name and a block into the window, so there is something the reset could
    // wrongly change.
    ASSERT_TRUE(Read(modules[1].mac));
    Select(modules[1].mac);
    const proto::DeviceConfig blockBefore = *dlg().m_pConfig;
    const QString nameBefore = dlg().ItemText(1053);

    // The click goes through the button itself, so the link from 1018 to the reset is covered too.
    // The next two checks run before the test turns the event loop, so the button must be disabled
    // within the click.
    dlg().ItemAs<QAbstractButton>(1018)->click();
    EXPECT_FALSE(dlg().IsItemEnabled(1018));
    EXPECT_TRUE(dlg().IsItemEnabled(1043)) << "a reset leaves the selector usable";
    ASSERT_TRUE(WaitEnded(1018));

    EXPECT_EQ(Status(), StatusOf(GetParam() ? "复位成功" : "Reset Success"));
    EXPECT_EQ(Requests().back(), proto::BuildResetRequest(modules[1].mac));
    EXPECT_TRUE(services_.messages.empty());
    // The search listed two current modules and one legacy module; the reset must not drop a row.
    EXPECT_EQ(list().ItemCount(), 3);
    EXPECT_EQ(*dlg().m_pConfig, blockBefore);
    EXPECT_EQ(dlg().ItemText(1053), nameBefore);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OpsReset, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

// A legacy row: "isOld" first, then command 3 with the current signature.
TEST_F(OpsFixture, LegacyModuleIsAnnouncedThenSentTheCurrentReset) {
    const auto modules = sim::MakeModules(42, 1, 1);
    Open(modules);
    ASSERT_TRUE(Search());
    Select(modules[1].mac);
    dlg().OnFactoryReset();
    ASSERT_TRUE(WaitEnded(1018));

    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text, QStringLiteral("isOld"));
    EXPECT_EQ(services_.messages[0].title, dlg().windowTitle());
    const proto::ConfigFrame sent = Requests().back();
    EXPECT_EQ(sent, proto::BuildResetRequest(modules[1].mac));
    EXPECT_EQ(sent.signature(), "VQ5580_CFG_FLAG");
    EXPECT_EQ(Status(), StatusOf("")) << "a legacy module does not take the current reset";
}

// The first frame decides: anything but the module's 0x83 ends the reset
// without a word.
TEST_F(OpsFixture, AnyOtherFirstFrameEndsTheResetSilently) {
    // The unary plus turns each lambda into a function pointer. Without it the two lambdas have
    // different types, and the braced list has no common element type for the loop.
    for (auto set : {+[](sim::Behaviour& b) { b.foreignFirst = true; }, +[](sim::Behaviour& b) { b.junkCount = 1; }}) {
        const auto modules = sim::MakeModules(43, 1, 0);
        Open(modules);
        ASSERT_TRUE(Search());
        Select(modules[0].mac);
        sim::Behaviour b;
        set(b);
        // Switched on after the search, because the row to reset has to be listed first; the
        // foreign frame or junk is meant for the reset's answer alone.
        sim_->WithSimulator([&](sim::Simulator& s) { s.setBehaviour(b); });
        dlg().OnFactoryReset();
        ASSERT_TRUE(WaitEnded(1018));
        EXPECT_EQ(Status(), StatusOf(""));
        // Ends this round's window and simulator, window first, so the next Open starts with
        // neither. The framework calls TearDown once more after the test and then finds both
        // pointers empty.
        TearDown();
    }
}

TEST_F(OpsFixture, ResetWithoutASelectedModuleAsksForOne) {
    Open({});
    dlg().OnFactoryReset();
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text,
              QStringLiteral("Please choose one module from module list,if there is none,please search first"));
    EXPECT_TRUE(dlg().IsItemEnabled(1018));
    EXPECT_EQ(RequestCount(), 0u);
}

// ---- the socket cannot be opened ----------------------------------------------

enum class Op { Search, Read, Write, Reset };

struct SocketFailure {
    const char* name;
    Op op;
    // Controls that must be usable again after the failure. Reset does not list 1043 because it
    // leaves the selector enabled.
    std::vector<int> disabledByIt;
};
void PrintTo(const SocketFailure& c, std::ostream* os) { *os << c.name; }

const SocketFailure kSocketFailures[] = {
    {"Search", Op::Search, {1014, 1043}},
    {"Read", Op::Read, {1017, 1043}},
    {"Write", Op::Write, {1043}},
    {"Reset", Op::Reset, {1018}},
};

class OpsSocketFailure : public OpsFixture, public ::testing::WithParamInterface<SocketFailure> {};

// An adapter whose address this host does not have: bind fails. Every
// control the operation disabled is usable again, the selector included.
TEST_P(OpsSocketFailure, EveryDisabledControlIsEnabledAgain) {
    net::Adapter foreign = OpsLoopbackAdapter();
    foreign.ipv4 = "192.0.2.1";
    OpsOptions o;
    o.adapters = {foreign};
    Open({}, o);
    // Read and Reset both need a module row, the one by its index and the other by the selection.
    list().AppendRow({"m", "10.0.0.1", "02:00:00:00:00:01", "5"});
    list().SelectRow(0);
    // Write must get as far as opening the socket, so the boxes hold values that fit together:
    // under this mask the module and its gateway lie in the same network.
    dlg().m_ipCtrl->SetAddress(10, 0, 0, 2);
    dlg().m_maskCtrl->SetAddress(255, 0, 0, 0);
    dlg().m_gatewayCtrl->SetAddress(10, 0, 0, 1);

    switch (GetParam().op) {
    case Op::Search: dlg().OnSearch(); break;
    case Op::Read: emit list().rowDoubleClicked(0); break;
    case Op::Write: dlg().WriteConfig(1); break;
    case Op::Reset: dlg().OnFactoryReset(); break;
    }
    // One delivery of posted events must be enough for the failure to show; the test does not wait
    // for a worker.
    QCoreApplication::sendPostedEvents();

    // EADDRNOTAVAIL is the error bind gives for an address that belongs to no local interface. On
    // Linux it is 99, so the line reads "bind error : 99".
    EXPECT_EQ(Status(), StatusOf(QByteArray("bind error : " + QByteArray::number(EADDRNOTAVAIL)).constData()));
    for (int id : GetParam().disabledByIt) EXPECT_TRUE(dlg().IsItemEnabled(id)) << id;
    EXPECT_FALSE(dlg().Engine().Busy());
    EXPECT_FALSE(dlg().Engine().SocketOpen());
    EXPECT_TRUE(dlg().Engine().RequestFrame().isAllZero());
    EXPECT_TRUE(dlg().rowsAtSecondPass.empty()) << "no second search pass";
    EXPECT_EQ(RequestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, OpsSocketFailure, ::testing::ValuesIn(kSocketFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orb::test
