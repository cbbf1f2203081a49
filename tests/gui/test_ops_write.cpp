// Writing a configuration: the four write commands byte for byte at the
// module, the acknowledgement's echo, the reboot lock, and the writes that
// are refused before anything is sent.
#include <QPushButton>

#include "sim/module.h"
#include "test_ops_fixture.h"
#include "ui/ip_address.h"
#include "ui/port_dlg.h"

namespace orb::test {
namespace {

using proto::Generation;

// A text in both languages, as the operator reads it.
struct Pair {
    const char* zh;
    const char* en;
};

// Main-window controls a reboot locks, among them the device list (1017) and the buttons behind
// the two restarting writes, 1013 and 1126. The set-port buttons sit on the pages, so Locked()
// checks them apart from this list.
constexpr int kRebootLocked[] = {1017, 1014, 1018, 1126, 1013};

// The order matters: module(bool) takes index 0 as the current module and index 1 as the legacy
// one, and the legacy test reads the simulator's modules()[1] by the same rule.
std::vector<sim::SimModule> Modules() {
    sim::SimModule current = sim::MakeCurrentModule(31, 0);
    current.config.port(0).setPortEnabled(true);  // both pages in use
    return {current, sim::MakeLegacyModule(31, 0)};
}

// Goes through the real button, and click() on a disabled QAbstractButton does nothing, so a
// control that is wrongly locked shows up as a write that never reaches the simulator.
void Click(ui::DialogBase& window, int id) { window.ItemAs<QAbstractButton>(id)->click(); }

class WriteFixture : public OpsFixture {
protected:
    // Listed, read and selected, as an operator gets there.
    void ReadyToWrite(bool legacy, const OpsOptions& o = {}) {
        modules_ = Modules();
        Open(modules_, o);
        // ASSERT_TRUE leaves by a plain return, so this helper must stay void; the calls build on
        // each other, since a module has to be listed before it can be read and selected.
        ASSERT_TRUE(Search());
        ASSERT_TRUE(Read(module(legacy).mac));
        Select(module(legacy).mac);
        // Counted last, so the requests of the search and the read belong to the baseline. A write
        // is then exactly one more than this number, and a refusal leaves the number as it was.
        requestsBefore_ = RequestCount();
    }
    const sim::SimModule& module(bool legacy) const { return modules_[legacy ? 1 : 0]; }
    // The write's end: the posted port request (1026) delivered, the worker done.
    bool WaitWritten() {
        // Event type 0 stands for all types: whatever is queued for the dialog is handled right
        // here, so the write has been started before the wait on the selector begins.
        QCoreApplication::sendPostedEvents(dlg_.get(), 0);
        return WaitEnded(1043);
    }
    // Looks at eight controls, the five ids above and the set-port button of each of the three
    // pages. With seven of them disabled, any is true and all is false: the expectation reports
    // the partial lock and the result is false.
    bool Locked() const {
        bool any = false, all = true;
        for (int id : kRebootLocked) {
            any |= !dlg_->IsItemEnabled(id);
            all &= !dlg_->IsItemEnabled(id);
        }
        for (ui::CPortDlg* page : {dlg_->m_pSinglePage, dlg_->m_pDualPage2, dlg_->m_pDualPage1}) {
            any |= !page->IsItemEnabled(ui::port_id::kSetPort);
            all &= !page->IsItemEnabled(ui::port_id::kSetPort);
        }
        EXPECT_EQ(any, all) << "the lock takes all its controls or none";
        return all;
    }

    std::vector<sim::SimModule> modules_;
    std::size_t requestsBefore_ = 0;
};

// ---- the four commands ----------------------------------------------------

enum class Trigger { SetAll, SetBasic, SinglePageSetPort, Port2PageSetPort };

// One row gives a button and what its write must produce. The command byte goes into the expected
// frame, and reboots says whether the acknowledgement must leave the window locked.
struct WriteCase {
    const char* name;
    Trigger trigger;
    std::uint8_t command;
    Pair status;
    bool reboots;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure,
// instead of dumping the struct's raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The two writes that restart the module (1 and 5) expect the lock, the two port writes (6 and 7)
// expect the window to stay usable. The status must match the text of the chosen language letter
// for letter.
const WriteCase kWriteCases[] = {
    {"SetAll", Trigger::SetAll, 1,
     {"配置成功,设备正在复位中,请稍后操作!", "Config Success,device is rebooting,please operate later!"}, true},
    {"SetBasic", Trigger::SetBasic, 5,
     {"基础配置成功,设备正在复位中,请稍后操作!", "Basic Setting success,rebooting,please opearate later!"}, true},
    {"Port1", Trigger::SinglePageSetPort, 6, {"端口1配置成功!", "Port 1 Config Success!"}, false},
    {"Port2", Trigger::Port2PageSetPort, 7, {"端口2配置成功!", "Port 2 Config Success!"}, false},
};

class OpsWrite : public WriteFixture, public ::testing::WithParamInterface<std::tuple<WriteCase, bool>> {};

TEST_P(OpsWrite, SendsTheWholeBlockAndReportsTheAcknowledgement) {
    const auto& [c, chinese] = GetParam();
    OpsOptions o;
    o.chinese = chinese;
    ReadyToWrite(false, o);
    dlg().SetItemText(1053, QStringLiteral("Renamed"));
    // The second port lives in record 0, which is why 4321 is looked for in port(0) below. Both
    // edits must arrive under each of the four commands, so even the basic write or the one for
    // port 1 carries this port's change.
    dlg().m_pDualPage2->SetItemText(ui::port_id::kLocalPort, QStringLiteral("4321"));

    switch (c.trigger) {
    case Trigger::SetAll: Click(dlg(), 1013); break;
    case Trigger::SetBasic: Click(dlg(), 1126); break;
    case Trigger::SinglePageSetPort: Click(*dlg().m_pSinglePage, ui::port_id::kSetPort); break;
    case Trigger::Port2PageSetPort: Click(*dlg().m_pDualPage2, ui::port_id::kSetPort); break;
    }
    ASSERT_TRUE(WaitWritten());

    // The block as collected, with the command unchanged and both MACs.
    EXPECT_EQ(dlg().m_pConfig->moduleName(), "Renamed");
    EXPECT_EQ(dlg().m_pConfig->port(0).localPort(), 4321);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), requestsBefore_ + 1);
    // The expected frame is built from the window's own block, so on its own it would also accept
    // a block that lacks the edits. The name and port checks above rule that out and have to stay
    // with it.
    EXPECT_EQ(requests.back(), proto::BuildWriteRequest(Generation::Current, c.command, module(false).mac,
                                                        kOpsHostMac, dlg().m_pConfig->bytes()));
    EXPECT_EQ(Status(), StatusOf(chinese ? c.status.zh : c.status.en));
    EXPECT_EQ(Locked(), c.reboots);
    EXPECT_TRUE(dlg().IsItemEnabled(1043));
    EXPECT_TRUE(dlg().IsItemShown(1117));
    // Whatever the command, a finished write must have closed the socket and zeroed the request
    // frame, so that nothing of it is left over for the next operation.
    EXPECT_FALSE(dlg().Engine().SocketOpen());
    EXPECT_TRUE(dlg().Engine().RequestFrame().isAllZero());

    if (c.reboots) {
        // The timer's handler lifts the lock (the 5 s wait itself is not waited for).
        dlg().OnRebootTimer();
        EXPECT_FALSE(Locked());
        EXPECT_EQ(Status(), StatusOf(chinese ? "重启完成!" : "Rebooting finished!"));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, OpsWrite, ::testing::Combine(::testing::ValuesIn(kWriteCases), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so the case name is joined to the language without a separator, as
                             // in "SetAllChinese".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Chinese" : "English");
                         });

// The end of a write enables the selector and nothing else: the device list,
// locked for the reboot, stays locked although the read before enabled it.
TEST_F(WriteFixture, TheEndOfAWriteEnablesOnlyTheAdapterSelector) {
    ReadyToWrite(false);
    Click(dlg(), 1013);
    ASSERT_TRUE(WaitWritten());
    // Runs what is still queued after the end of the write, so that a late event enabling the
    // device list would have acted before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg().IsItemEnabled(1017));
    EXPECT_TRUE(dlg().IsItemEnabled(1043));
    // Save, Load and the selector stay usable during the lock.
    for (int id : {1015, 1016, 1043, 1044}) EXPECT_TRUE(dlg().IsItemEnabled(id)) << id;
}

// A legacy write: the 55-byte record from the window, the block untouched,
// and the pack timeout and clear-buffer flag sent back as read.
TEST_F(WriteFixture, LegacyWriteSendsTheRecordFromTheSinglePage) {
    ReadyToWrite(true);
    // A copy by value, taken before the edit: comparing it at the end shows that a legacy write
    // leaves the block of the current generation alone.
    const proto::DeviceConfig blockBefore = *dlg().m_pConfig;
    dlg().m_pSinglePage->SetItemText(ui::port_id::kLocalPort, QStringLiteral("503"));
    Click(dlg(), 1013);
    ASSERT_TRUE(WaitWritten());

    // Starts from the record the module holds and changes the port alone. A field the window
    // dropped or reset, such as the pack timeout, would therefore make the sent frame differ.
    proto::LegacyConfig expected = module(true).legacy;
    expected.setLocalPort(503);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), requestsBefore_ + 1);
    EXPECT_EQ(requests.back(),
              proto::BuildWriteRequest(Generation::Legacy, 1, module(true).mac, kOpsHostMac, expected.bytes()));
    EXPECT_EQ(requests.back().length(), 55);
    EXPECT_EQ(Status(), StatusOf("Config Success,device is rebooting,please operate later!"));
    EXPECT_TRUE(Locked());
    EXPECT_EQ(*dlg().m_pConfig, blockBefore);
    // The frame was checked as sent; this checks that the simulated module also stored it. Its
    // state is reached through the callback only.
    sim_->WithSimulator([&](sim::Simulator& s) { EXPECT_EQ(s.modules()[1].legacy, expected); });
}

// ---- acknowledgements -------------------------------------------------------

struct AckCase {
    const char* name;
    // A plain function pointer, which is enough because the lambdas in the table capture nothing.
    // Each one changes a single setting of a default Behaviour.
    void (*set)(sim::Behaviour&);
    const char* status;
    bool locked;
};
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

// A wrong echo fails the write and must not lock the window. Foreign or junk datagrams ahead of
// the right answer are passed over, and the write still succeeds. With no answer at all the write
// must still come to an end, with an empty status and no lock.
const AckCase kAckCases[] = {
    {"BadEcho", [](sim::Behaviour& b) { b.badEcho = true; }, "Get Config Failed", false},
    {"StrangerFirst", [](sim::Behaviour& b) { b.foreignFirst = true; },
     "Config Success,device is rebooting,please operate later!", true},
    {"JunkFirst", [](sim::Behaviour& b) { b.junkCount = 2; },
     "Config Success,device is rebooting,please operate later!", true},
    {"Silence", [](sim::Behaviour& b) { b.dropRate = 1; }, "", false},
};

class OpsWriteAck : public WriteFixture, public ::testing::WithParamInterface<std::tuple<AckCase, bool>> {};

TEST_P(OpsWriteAck, OnlyAnExactEchoSucceeds) {
    const auto& [c, legacy] = GetParam();
    ReadyToWrite(legacy);
    sim::Behaviour b;
    c.set(b);
    // Set only after the module has been found and read. Applied earlier, a case like "Silence"
    // would already fail in the search and never get to the write.
    sim_->WithSimulator([&](sim::Simulator& s) { s.setBehaviour(b); });
    Click(dlg(), 1013);
    ASSERT_TRUE(WaitWritten());
    EXPECT_EQ(Status(), StatusOf(c.status));
    EXPECT_EQ(Locked(), c.locked);
    EXPECT_TRUE(dlg().IsItemEnabled(1043));
    EXPECT_TRUE(dlg().Engine().RequestFrame().isAllZero());
}

INSTANTIATE_TEST_SUITE_P(Replies, OpsWriteAck, ::testing::Combine(::testing::ValuesIn(kAckCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Legacy" : "Current");
                         });

// ---- refusals ---------------------------------------------------------------

struct Refusal {
    const char* name;
    bool legacy;
    // Runs on a window that is ready to write, so the one thing it spoils is the only reason for
    // the refusal.
    void (*setup)(OpsMainDlg&);
    Pair message;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

constexpr Pair kBadParameters{"设置参数不正确,请检查!", "Pamameters not correct,please check!"};
constexpr Pair kChoose{"请现在模块列表中选择一个模块,若模块列表中没有模块，请先搜索模块",
                           "Please choose one module from module list,if there is none,please search first"};

// The legacy name has 21 letters, A to U, one byte over the limit. Most rows break a single field;
// the message shows which check stopped the write, as the address rows share one text while the
// name and port rows name their field.
const Refusal kRefusals[] = {
    {"IpStartsWithZero", false, [](OpsMainDlg& d) { d.m_ipCtrl->SetAddress(0, 1, 2, 3); }, kBadParameters},
    {"MaskStartsWithZero", false, [](OpsMainDlg& d) { d.m_maskCtrl->SetAddress(0, 255, 255, 0); }, kBadParameters},
    {"GatewayAllZero", false, [](OpsMainDlg& d) { d.m_gatewayCtrl->SetAddress(0, 0, 0, 0); }, kBadParameters},
    {"DhcpOnAndIpBlank", false,
     [](OpsMainDlg& d) {
         // The handler is called by hand once the box is checked, and the address is cleared after
         // it, so nothing the handler does can fill the field again. A blank address is thus
         // refused even with DHCP on.
         d.SetCheck(1057, true);
         d.OnDhcpSwitch();
         d.m_ipCtrl->ClearAddress();
     },
     kBadParameters},
    {"NoModuleSelected", false, [](OpsMainDlg& d) { d.m_deviceList->SelectRow(-1); }, kChoose},
    {"LegacyIpStartsWithZero", true, [](OpsMainDlg& d) { d.m_ipCtrl->SetAddress(0, 1, 2, 3); }, kBadParameters},
    {"LegacyGatewayStartsWithZero", true, [](OpsMainDlg& d) { d.m_gatewayCtrl->SetAddress(0, 9, 9, 9); },
     kBadParameters},
    {"LegacyNameOver20Bytes", true,
     [](OpsMainDlg& d) { d.SetItemText(1053, QStringLiteral("ABCDEFGHIJKLMNOPQRSTU")); },
     {"设备名: 最多20个字节!", "Name: at most 20 bytes!"}},
    {"LegacyLocalPortNotANumber", true,
     [](OpsMainDlg& d) { d.m_pSinglePage->SetItemText(ui::port_id::kLocalPort, QStringLiteral("5x")); },
     {"端口1 本地端口: 必须是十进制无符号整数!", "Port 1 Local Port: must be an unsigned decimal number!"}},
};

class OpsWriteRefused : public WriteFixture, public ::testing::WithParamInterface<std::tuple<Refusal, bool>> {};

// Nothing is sent, nothing stays open or disabled, the frame stays clear.
TEST_P(OpsWriteRefused, NothingIsSent) {
    const auto& [r, chinese] = GetParam();
    OpsOptions o;
    o.chinese = chinese;
    ReadyToWrite(r.legacy, o);
    r.setup(dlg());
    Click(dlg(), 1013);
    // Gives a wrongly posted port request the chance to run, so that it would show in the request
    // count and the engine state below.
    QCoreApplication::processEvents();

    // Must be an ASSERT, because the next lines index messages[0]. Exactly one message also means
    // that the checks stop at the first refusal.
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text, QString::fromUtf8(chinese ? r.message.zh : r.message.en));
    EXPECT_EQ(services_.messages[0].title, dlg().windowTitle());
    EXPECT_EQ(RequestCount(), requestsBefore_);
    EXPECT_FALSE(dlg().Engine().Busy());
    EXPECT_FALSE(dlg().Engine().SocketOpen());
    EXPECT_TRUE(dlg().Engine().RequestFrame().isAllZero());
    EXPECT_TRUE(dlg().IsItemEnabled(1043));
    EXPECT_FALSE(Locked());
    // A refusal is told in the message box alone; the status line stays empty.
    EXPECT_EQ(Status(), StatusOf(""));
}

INSTANTIATE_TEST_SUITE_P(Refusals, OpsWriteRefused, ::testing::Combine(::testing::ValuesIn(kRefusals), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Chinese" : "English");
                         });

}  // namespace
}  // namespace orb::test
