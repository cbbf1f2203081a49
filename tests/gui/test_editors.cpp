// The basic settings panel: a block shown and collected back, the MAC option,
// DHCP, the second-port switch, refusals, credentials and field help.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "test_editors_fixture.h"
#include "ui/ip_address.h"
#include "ui/port_tab_ctrl.h"

namespace orb::test {
namespace {

using proto::DeviceConfig;
using namespace ui::port_id;

// Drives the main settings window with config blocks held in memory. Open() comes first, since
// dlg() and block() reach into the window it makes. The usual round is ShowBlock, which puts a
// block in and delivers the posted refresh, then changes to the controls, then Collect, which
// exchanges the edits and writes the block, and last a comparison by field or by byte. Record 1 of
// the block is shown as "Port 1" and record 0 as "Port 2". Refusals are read from
// services_.messages, and the shared ui::Credentials() is reset around each test by the fixture.
class EditorsTest : public EditorsFixture {};

TEST_F(EditorsTest, UntouchedBlockComesBackNormalised) {
    Open();
    // The fixed seed repeats the same blocks from run to run, so the round number in a failure
    // leads back to one block.
    std::mt19937 rng(20240601);
    // Any nonzero switch byte means on: 2 and 0x80 must show as enabled, yet come back with their
    // own value and not as 1.
    const struct {
        std::uint8_t port2;
        bool includeMac;
    } cases[] = {{0, false}, {0, true}, {1, true}, {2, false}, {0x80, true}};
    for (const auto& c : cases) {
        for (int round = 0; round < 8; ++round) {
            const DeviceConfig shown = RandomShowableBlock(rng, c.port2);
            ShowBlock(shown);
            EXPECT_EQ(dlg().m_port2Enabled, c.port2 ? 1 : 0);
            // With the MAC option on, the six boxes are read back too; untouched, they must give
            // the same six bytes.
            ASSERT_TRUE(Collect(c.includeMac)) << services_.LastMessage().toStdString();
            ASSERT_EQ(block(), Normalised(shown, c.port2 != 0))
                << "port2 " << int(c.port2) << " mac " << c.includeMac << " round " << round;
        }
    }
    // None of the 40 rounds (5 cases of 8) may have raised a message box.
    EXPECT_TRUE(services_.messages.empty());
}

TEST_F(EditorsTest, ShownControlsAndTheRefresh) {
    Open();
    DeviceConfig c;
    c.setDeviceType(7);
    c.setSoftwareVersion(200);
    c.setModuleName("gate-7");
    c.setModuleMac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    c.setModuleIp({192, 168, 1, 200});
    c.setSubnetMask({255, 255, 255, 0});
    c.setGateway({192, 168, 1, 1});
    c.setDhcpEnabled(true);
    c.port(1).setLocalPort(502);
    // Neither 0 nor 1, so the test can tell a byte that was kept from one rewritten from the check
    // box.
    c.bytes()[75] = 2;
    block() = c;
    // Called without the Deliver() that ShowBlock adds, so the state before the posted refresh can
    // be examined.
    dlg().ShowConfig();

    // Direct controls at once; the edits wait for the posted refresh.
    const char* macTexts[] = {"00", "1A", "2B", "3C", "4D", "5E"};
    // The box ids do not run in sequence; they are listed here in the order of the MAC bytes.
    const int macBoxes[] = {1054, 1067, 1086, 1087, 1088, 1089};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dlg().ItemText(macBoxes[i]), QString::fromLatin1(macTexts[i]));
    EXPECT_TRUE(dlg().IsChecked(1057));
    // DHCP is on in the block, so the address fields are locked, though they still show the stored
    // addresses.
    for (int id : {1055, 1056, 1066}) EXPECT_FALSE(dlg().IsItemEnabled(id)) << id;
    EXPECT_EQ(dlg().IpField(1055)->GetAddress(), (proto::Ipv4{192, 168, 1, 200}));
    EXPECT_EQ(dlg().IpField(1056)->GetAddress(), (proto::Ipv4{192, 168, 1, 1}));
    EXPECT_TRUE(dlg().IsChecked(1117));
    EXPECT_TRUE(dlg().IsItemShown(1098));
    EXPECT_FALSE(dlg().IsItemShown(1097));
    EXPECT_FALSE(dlg().IsItemShown(1117));  // a load or read decides its visibility elsewhere
    EXPECT_EQ(dlg().ItemText(1053), QString());
    EXPECT_EQ(dlg().m_pDualPage1->ItemText(kLocalPort), QStringLiteral("0"));

    Deliver();
    EXPECT_EQ(dlg().ItemText(1053), QStringLiteral("gate-7"));
    EXPECT_EQ(dlg().ItemText(1090), QStringLiteral("7"));
    EXPECT_EQ(dlg().ItemText(1094), QStringLiteral("200"));
    // Both pages stand for record 1, so both are refreshed, including the one whose host is
    // hidden.
    for (ui::CPortDlg* page : {dlg().m_pSinglePage, dlg().m_pDualPage1})
        EXPECT_EQ(page->ItemText(kLocalPort), QStringLiteral("502"));

    // The byte keeps its 2 until the operator clicks the switch.
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().bytes()[75], 2);

    dlg().SetCheck(1057, false);
    // The handler acts on the state of the box, so the box is set first and the handler called
    // after it.
    dlg().OnDhcpSwitch();
    for (int id : {1055, 1056, 1066}) EXPECT_TRUE(dlg().IsItemEnabled(id)) << id;
    dlg().SetCheck(1057, true);
    dlg().OnDhcpSwitch();
    for (int id : {1055, 1056, 1066}) EXPECT_FALSE(dlg().IsItemEnabled(id)) << id;
}

TEST_F(EditorsTest, NameBytesThatAreNotUtf8ComeBackAsTheyWere) {
    Open();
    DeviceConfig c;
    // C4 A3 alone would pass as one UTF-8 character; the stray continuation byte BF after it is
    // what rules UTF-8 out.
    const std::string gbk = "\xC4\xA3\xBF\xE9-A";  // a name in the modules' Chinese code page
    c.setModuleName(gbk);
    ShowBlock(c);
    EXPECT_EQ(dlg().ItemText(1053), QStringLiteral("模块-A"));
    ASSERT_TRUE(Collect(false));
    // Re-encoding the shown text would give 8 bytes (two characters of 3, then "-A") instead of
    // the 6 that were read.
    EXPECT_EQ(block().moduleName(), gbk);
}

TEST_F(EditorsTest, MacBoxesWithTheMacOptionOnly) {
    Open();
    DeviceConfig c;
    c.setModuleMac({1, 2, 3, 4, 5, 6});
    ShowBlock(c);
    // Hex is read in either case and up to the first character that does not fit, so "G1" and an
    // empty box give 0. Of a longer number the low byte stays: "123" is 0x123 and gives 0x23.
    const struct {
        int box;
        const char* text;
        std::uint8_t byte;
    } boxes[] = {{1054, "1a", 0x1A}, {1067, "G1", 0x00}, {1086, "", 0x00},
                 {1087, "123", 0x23}, {1088, "4D", 0x4D}, {1089, "5e", 0x5E}};
    for (const auto& b : boxes) dlg().SetItemText(b.box, QString::fromLatin1(b.text));

    // Collected without the option first, because the second collection overwrites the MAC. The
    // odd texts in the boxes must cause no refusal either way.
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().moduleMac(), (proto::Mac{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(Collect(true));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(block().moduleMac()[i], boxes[i].byte) << boxes[i].box;
}

TEST_F(EditorsTest, EditsReachTheBlockAndNothingElseMoves) {
    Open();
    std::mt19937 rng(7);
    const DeviceConfig shown = RandomShowableBlock(rng, 0);
    ShowBlock(shown);
    dlg().SetItemText(1053, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));  // 20 bytes fill 5..24
    dlg().IpField(1055)->SetAddress(10, 1, 2, 3);
    // Flipped from the random value, so it is a real change whatever the block held.
    dlg().SetCheck(1063, !shown.serialNegotiation());
    dlg().m_pSinglePage->SetItemText(kPackTimeout, QStringLiteral("12"));
    ASSERT_TRUE(Collect(false));

    EXPECT_EQ(block().moduleName(), "ABCDEFGHIJKLMNOPQRST");
    // The byte after the longest name must stay zero, since it is what ends the text.
    EXPECT_EQ(block().bytes()[25], 0);
    EXPECT_EQ(block().moduleIp(), (proto::Ipv4{10, 1, 2, 3}));
    EXPECT_EQ(block().serialNegotiation(), !shown.serialNegotiation());
    EXPECT_EQ(block().port(1).packTimeout(), 12u);
    // Bytes that these edits must not touch. They were drawn at random, so a stray write of a
    // fixed value would most likely show.
    for (std::size_t offset : {0, 1, 2, 3, 4, 45, 46, 64, 66, 67, 68, 69, 70, 71, 72, 73, 140})
        EXPECT_EQ(block().bytes()[offset], shown.bytes()[offset]) << offset;
    // The second port is off: its record stays exactly as shown.
    for (std::size_t i = 74; i < 139; ++i) EXPECT_EQ(block().bytes()[i], shown.bytes()[i]) << i;
}

TEST_F(EditorsTest, RefusedCollectionsWriteNothing) {
    Open();
    std::mt19937 rng(99);
    // The long texts are one byte over their limits: 21 for the name, 34 for the domain names. The
    // numbers fail on a letter, on being empty and on a trailing character.
    const struct {
        std::uint8_t port2;
        int where;  // 0: the main window, 1: the page that shows "Port 1", 2: "Port 2"
        int id;
        const char* text;
        const char* named;
    } cases[] = {
        {0, 0, 1053, "ABCDEFGHIJKLMNOPQRSTU", "Name: at most 20 bytes"},
        {0, 1, kDomainName, "0123456789012345678901234567890123", "Port 1 DNS: at most 33 bytes"},
        {1, 2, kDomainName, "0123456789012345678901234567890123", "Port 2 DNS: at most 33 bytes"},
        {0, 1, kLocalPort, "8o", "Port 1 Local Port"},
        {1, 1, kRetryCount, "", "Port 1 Max Retries"},
        {1, 2, kDestPort, "65536x", "Port 2 Dest Port"},
    };
    for (const auto& c : cases) {
        const DeviceConfig shown = RandomShowableBlock(rng, c.port2);
        ShowBlock(shown);
        services_.Clear();
        // The page has to be the one being collected: with the second port on, "Port 1" is read
        // from the dual page, otherwise from the single one. The cast gives the branches a common
        // type, as the main window and the port pages are related only through DialogBase.
        ui::DialogBase* where = c.where == 0   ? static_cast<ui::DialogBase*>(&dlg())
                                : c.where == 2 ? dlg().m_pDualPage2
                                : c.port2      ? dlg().m_pDualPage1
                                               : dlg().m_pSinglePage;
        // Shows that checking comes before writing: a good name must not reach the block when a
        // later field is refused. In the first case the next line replaces it with the name that
        // is too long.
        dlg().SetItemText(1053, QStringLiteral("changed"));  // valid, and still not written
        where->SetItemText(c.id, QString::fromLatin1(c.text));
        EXPECT_FALSE(Collect(true)) << c.named;
        // The whole block is compared, so a refused collection may not even turn its switch bytes
        // into 0 or 1.
        EXPECT_EQ(block(), shown) << c.named;
        ASSERT_EQ(services_.messages.size(), 1u) << c.named;
        EXPECT_TRUE(services_.LastMessage().contains(QString::fromLatin1(c.named)))
            << services_.LastMessage().toStdString();
        EXPECT_EQ(services_.messages.back().title, QStringLiteral("Orb Tallix Configure"));
    }
}

TEST_F(EditorsTest, RefusalInChinese) {
    Open(true);
    // Only seven characters, but the limit counts bytes, and at three bytes each they are one over
    // 20.
    dlg().SetItemText(1053, QStringLiteral("一二三四五六七"));  // 21 bytes of UTF-8
    EXPECT_FALSE(Collect(false));
    EXPECT_EQ(services_.LastMessage(), QStringLiteral("设备名: 最多20个字节!"));
    EXPECT_EQ(services_.messages.back().title, QStringLiteral("网络配置工具"));
}

TEST_F(EditorsTest, SecondPortSwitchCarriesPort1) {
    Open();
    std::mt19937 rng(3);
    const DeviceConfig shown = RandomShowableBlock(rng, 0);
    ShowBlock(shown);

    // Typed but not collected, so the switch itself has to take the text over to the other page.
    dlg().m_pSinglePage->SetItemText(kLocalPort, QStringLiteral("4321"));
    ClickPort2Switch(true);
    EXPECT_EQ(dlg().m_port2Enabled, 1);
    EXPECT_EQ(block().bytes()[75], 1);
    EXPECT_TRUE(dlg().IsItemShown(1098));
    EXPECT_FALSE(dlg().IsItemShown(1097));
    // No Deliver() since the switch: the pages must have been refreshed by the handler, not by a
    // posted message.
    EXPECT_EQ(dlg().m_pDualPage1->ItemText(kLocalPort), QStringLiteral("4321"));
    EXPECT_EQ(dlg().m_pDualPage2->ItemText(kLocalPort), QString::number(shown.port(0).localPort()));
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().port(1).localPort(), 4321);

    dlg().m_pDualPage1->SetItemText(kLocalPort, QStringLiteral("1234"));
    dlg().m_pDualPage2->SetItemText(kLocalPort, QStringLiteral("999"));
    // Going off collects both dual pages first, which is how 1234 reaches the single page and 999
    // the second port's record.
    ClickPort2Switch(false);
    EXPECT_EQ(dlg().m_port2Enabled, 0);
    EXPECT_EQ(block().bytes()[75], 0);
    EXPECT_TRUE(dlg().IsItemShown(1097));
    EXPECT_FALSE(dlg().IsItemShown(1098));
    EXPECT_EQ(dlg().m_pSinglePage->ItemText(kLocalPort), QStringLiteral("1234"));

    // Switched off, "Port 2" keeps what it had when the switch went off.
    const DeviceConfig atSwitch = block();
    EXPECT_EQ(atSwitch.port(0).localPort(), 999);
    // Typed into a page that is out of use; the collection below has to leave that record alone.
    dlg().m_pDualPage2->SetItemText(kLocalPort, QStringLiteral("555"));
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().port(1).localPort(), 1234);
    for (std::size_t i = 74; i < 139; ++i) EXPECT_EQ(block().bytes()[i], atSwitch.bytes()[i]) << i;
}

TEST_F(EditorsTest, SecondPortSwitchRefusedKeepsEverything) {
    Open();
    std::mt19937 rng(4);
    const DeviceConfig shown = RandomShowableBlock(rng, 0);
    ShowBlock(shown);
    dlg().m_pSinglePage->SetItemText(kLocalPort, QStringLiteral("x1"));
    ClickPort2Switch(true);
    // ClickPort2Switch has ticked the box, so the handler must untick it when it refuses, or box
    // and block would disagree.
    EXPECT_FALSE(dlg().IsChecked(1117));
    EXPECT_EQ(dlg().m_port2Enabled, 0);
    EXPECT_EQ(block(), shown);
    EXPECT_TRUE(dlg().IsItemShown(1097));
    EXPECT_FALSE(dlg().IsItemShown(1098));
    EXPECT_TRUE(services_.LastMessage().contains(QStringLiteral("Port 1 Local Port")));
    EXPECT_EQ(dlg().m_pSinglePage->ItemText(kLocalPort), QStringLiteral("x1"));  // nothing typed is lost
}

TEST_F(EditorsTest, CredentialsStayAsReadUntilConfirmed) {
    Open();
    DeviceConfig c;
    c.setLoginUser("admin");
    c.setLoginPassword("12345678");
    c.setLoginEnabled(true);
    ShowBlock(c);
    // Nothing has been confirmed yet, so the collection must keep the credentials of the block.
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().loginUser(), "admin");
    EXPECT_EQ(block().loginPassword(), "12345678");
    EXPECT_TRUE(block().loginEnabled());

    // Confirming empty texts differs from not confirming: it clears the stored bytes.
    ui::Credentials().Confirm("", "");
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().loginUserBytes(), DeviceConfig::Credential{});
    EXPECT_EQ(block().loginPasswordBytes(), DeviceConfig::Credential{});
    EXPECT_TRUE(block().loginEnabled());  // kept as read: its check box is never shown

    ui::Credentials().Confirm("operator", "pw");
    ShowBlock(c);  // another module read: the confirmed credentials still win
    ASSERT_TRUE(Collect(false));
    // The last of the eight bytes is kept for the terminator, so "operator" is cut to "operato".
    // Credentials read from a module may fill all eight, as "12345678" does above.
    EXPECT_EQ(block().loginUserBytes(), (DeviceConfig::Credential{'o', 'p', 'e', 'r', 'a', 't', 'o', 0}));
    EXPECT_EQ(block().loginPassword(), "pw");
}

TEST_F(EditorsTest, HelpLabelsOfBothWindows) {
    for (bool chinese : {false, true}) {
        Open(chinese);
        // The labels are clicked with simulated mouse events, so the window has to be on screen.
        dlg().show();
        // Opening may have left messages, and the count at the end must cover this language's
        // clicks alone.
        services_.Clear();
        const struct {
            ui::DialogBase* window;
            int id;
            const char* en;
            const char* zh;
        } clicks[] = {
            {&dlg(), 1104, "Module Name", "设备名称"},
            {&dlg(), 1106, "Module IP", "设备IP地址"},
            {dlg().m_pSinglePage, 1099, "Port Net Type", "端口网络模式"},
            {dlg().m_pSinglePage, 1104, "Serial Port Baud:300---921600bps", "串口波特率: 300---921600bps"},
        };
        for (const auto& c : clicks) {
            QTest::mouseClick(c.window->Item(c.id), Qt::LeftButton);
            EXPECT_EQ(services_.LastMessage(), QString::fromUtf8(chinese ? c.zh : c.en)) << c.id;
            EXPECT_EQ(services_.messages.back().title,
                      chinese ? QStringLiteral("网络配置工具") : QStringLiteral("Orb Tallix Configure"));
        }
        EXPECT_EQ(services_.messages.size(), std::size(clicks));
    }
}

TEST_F(EditorsTest, SetPortAsksTheMainWindowForItsPage) {
    Open();
    // click() works on hidden pages too, so all three buttons can be pressed in one state of the
    // window. The order gives records 1, 0, 1.
    for (ui::CPortDlg* page : {dlg().m_pSinglePage, dlg().m_pDualPage2, dlg().m_pDualPage1})
        page->ItemAs<QAbstractButton>(kSetPort)->click();
    // The requests are posted, not sent. The recording window notes them and does not pass them
    // on, so no write starts.
    Deliver();
    EXPECT_EQ(recording().portWriteRequests, (std::vector<std::intptr_t>{1, 0, 1}));
}

TEST_F(EditorsTest, InitialPagesAndHosts) {
    Open();
    EXPECT_TRUE(dlg().IsItemShown(1097));
    EXPECT_FALSE(dlg().IsItemShown(1098));
    EXPECT_FALSE(dlg().IsItemShown(1117));
    // Record 1 has two pages, one for each layout; record 0 has a page in the dual layout only.
    EXPECT_EQ(dlg().m_pSinglePage->m_portIndex, 1);
    EXPECT_EQ(dlg().m_pDualPage1->m_portIndex, 1);
    EXPECT_EQ(dlg().m_pDualPage2->m_portIndex, 0);
    EXPECT_EQ(dlg().m_singleTabs->PageCount(), 1);
    EXPECT_EQ(dlg().m_dualTabs->Page(0), dlg().m_pDualPage1);
    EXPECT_EQ(dlg().m_dualTabs->Page(1), dlg().m_pDualPage2);
    for (int id : {kDestType, kClearOnConnect, kCloseOnLinkLoss}) EXPECT_FALSE(dlg().m_pDualPage2->IsItemEnabled(id));
    for (ui::CPortDlg* page : {dlg().m_pSinglePage, dlg().m_pDualPage2, dlg().m_pDualPage1})
        for (int id : {kRetryLabel, kRetryHelp, kRetryCount}) EXPECT_FALSE(page->IsItemShown(id)) << id;
}

}  // namespace
}  // namespace orb::test
