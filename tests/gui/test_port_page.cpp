// The port page on its own tab host: initial state, the network-mode,
// destination-type and legacy-layout rules on pages of both indexes, and
// showing and collecting a port record.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <vector>

#include "app/language.h"
#include "ui/ip_address.h"
#include "ui/port_dlg.h"
#include "ui/port_tab_ctrl.h"

namespace orb::ui {
namespace {

using namespace port_id;
using proto::DeviceConfig;

constexpr int kIpRow[] = {1123, kDestIp, 1102};
constexpr int kDomainRow[] = {1122, kDomainName, 1114, 1121, 1077, 1113};
constexpr int kRetryGroup[] = {kRetryLabel, kRetryCount, kRetryHelp};
constexpr int kLegacySwitched[] = {1082, 1131, 1101, 1120, 1132, 1108, 1072, 1133, 1137,
                                   1109, 1073, 1134, 1138, 1110, 1074, 1135, 1112, 1076};

// A page of the given index, created by its host as the main window does.
class PortPageFixture {
public:
    explicit PortPageFixture(int portIndex, bool chinese = false) {
        app::SetIsChinese(chinese);
        host_.resize(400, 620);
        page_ = new CPortDlg(portIndex);
        host_.AddPage(QStringLiteral("Port"), page_, kPortTemplateId);
        host_.CreatePages();
    }
    ~PortPageFixture() { app::SetIsChinese(false); }

    CPortDlg& page() { return *page_; }

    // What the operator does: pick an item of a selector.
    void Pick(int id, int index) {
        auto* combo = page_->ItemAs<QComboBox>(id);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void TypeInto(int id, const QString& text) { page_->SetItemText(id, text); }

    // Shows the record and lets the edits take the members, as the refresh does.
    void Show(const DeviceConfig& c) {
        page_->ShowPortConfig(c);
        page_->DoDataExchange(true);
    }

private:
    CPortTabCtrl host_;
    CPortDlg* page_ = nullptr;
};

// A record every selector can show.
DeviceConfig BlockWithRecord(int index) {
    DeviceConfig c;
    for (std::size_t i = 0; i < c.size(); ++i) c.bytes()[i] = static_cast<std::uint8_t>(0x30 + i % 90);
    const proto::PortConfigRef r = c.port(index);
    r.setPortIndex(static_cast<std::uint8_t>(index));
    r.mutableBytes()[1] = 5;  // portEnabled as the module left it
    r.setNetMode(1);
    r.setRandomLocalPort(false);
    r.setLocalPort(502);
    r.setDestIp({192, 168, 1, 200});
    r.setDestPort(8080);
    r.setBaudRate(115200);
    r.setDataBits(7);
    r.setStopBits(2);
    r.setParity(3);
    r.setCloseOnLinkLoss(true);
    r.setPackLength(1024);
    r.setPackTimeout(70000);
    r.setRetryCount(9);
    r.setClearOnConnect(true);
    r.setUseDomain(false);
    r.setDomainName("example.org");
    return c;
}

TEST(PortPageInit, StartStateInBothLanguages) {
    for (bool chinese : {false, true}) {
        for (int index : {0, 1}) {
            PortPageFixture f(index, chinese);
            CPortDlg& p = f.page();
            SCOPED_TRACE(testing::Message() << "index " << index << (chinese ? " zh" : " en"));
            EXPECT_EQ(p.ComboCurSel(kNetMode), 0);
            EXPECT_EQ(p.ComboCurSel(kDestType), 0);
            for (int id : {kBaud, kDataBits, kStopBits, kParity}) EXPECT_EQ(p.ComboCurSel(id), -1) << id;
            EXPECT_EQ(p.ComboCount(kBaud), 14);
            for (int id : {kRandom, kDestType, kDestIp, kDestPort}) EXPECT_FALSE(p.IsItemEnabled(id)) << id;
            for (int id : kIpRow) EXPECT_TRUE(p.IsItemShown(id)) << id;
            for (int id : kDomainRow) EXPECT_FALSE(p.IsItemShown(id)) << id;
            EXPECT_EQ(p.ItemText(kLocalPort), QStringLiteral("0"));
            EXPECT_EQ(p.ItemText(kDomainName), QString());

            auto* parity = p.ItemAs<QComboBox>(kParity);
            auto* destType = p.ItemAs<QComboBox>(kDestType);
            EXPECT_EQ(parity->itemText(0), chinese ? QStringLiteral("奇校验") : QStringLiteral("Odd"));
            EXPECT_EQ(parity->itemText(4), chinese ? QStringLiteral("无校验") : QStringLiteral("None"));
            EXPECT_EQ(destType->itemText(1), chinese ? QStringLiteral("域名") : QStringLiteral("Domain"));
            EXPECT_EQ(p.ItemText(1082), chinese ? QStringLiteral("随机") : QStringLiteral("Random:"));
            EXPECT_EQ(p.ItemText(kSetPort), chinese ? QStringLiteral("端口设置") : QStringLiteral("Set Port"));
            EXPECT_EQ(p.ItemText(kRetryLabel), QStringLiteral("最大重试次数："));  // no English caption
            EXPECT_EQ(p.PortTitle(), chinese ? (index ? QStringLiteral("端口1") : QStringLiteral("端口2"))
                                             : (index ? QStringLiteral("Port 1") : QStringLiteral("Port 2")));
        }
    }
}

struct NetModeCase {
    int index;
    int mode;
    bool random;
    bool randomOn, destTypeOn, destOn, localOn;  // enabled states; destOn: IP and port
};

TEST(PortPageRules, NetworkModeWhenShown) {
    const NetModeCase cases[] = {
        {1, 0, true, false, false, false, false},  // Random stays checked, disabled
        {1, 0, false, false, false, false, true},
        {1, 1, false, true, true, true, true},
        {1, 3, true, true, true, true, false},
        {0, 2, false, true, false, true, true},  // no destination type on index 0
        {0, 0, false, false, false, false, true},
        {1, 9, false, true, true, true, true},  // unknown mode: no selection, "other" rule
    };
    for (const NetModeCase& c : cases) {
        PortPageFixture f(c.index);
        DeviceConfig block = BlockWithRecord(c.index);
        block.port(c.index).setNetMode(static_cast<std::uint8_t>(c.mode));
        block.port(c.index).setRandomLocalPort(c.random);
        f.Show(block);
        CPortDlg& p = f.page();
        SCOPED_TRACE(testing::Message() << "index " << c.index << " mode " << c.mode);
        EXPECT_EQ(p.ComboCurSel(kNetMode), c.mode <= 3 ? c.mode : -1);
        EXPECT_EQ(p.IsChecked(kRandom), c.random);
        EXPECT_EQ(p.IsItemEnabled(kRandom), c.randomOn);
        EXPECT_EQ(p.IsItemEnabled(kDestType), c.destTypeOn);
        EXPECT_EQ(p.IsItemEnabled(kDestIp), c.destOn);
        EXPECT_EQ(p.IsItemEnabled(kDestPort), c.destOn);
        EXPECT_EQ(p.IsItemEnabled(kLocalPort), c.localOn);
    }
}

TEST(PortPageRules, NetworkModeChosenByTheOperator) {
    for (int index : {0, 1}) {
        PortPageFixture f(index);
        CPortDlg& p = f.page();
        DeviceConfig block = BlockWithRecord(index);
        block.port(index).setRandomLocalPort(true);  // TCP CLIENT, random: local port disabled
        f.Show(block);

        f.Pick(kNetMode, 2);  // another non-server mode: the local port keeps its state
        EXPECT_FALSE(p.IsItemEnabled(kLocalPort));
        EXPECT_TRUE(p.IsItemEnabled(kRandom));
        EXPECT_EQ(p.IsItemEnabled(kDestType), index == 1);

        f.Pick(kNetMode, 0);  // TCP SERVER
        EXPECT_FALSE(p.IsChecked(kRandom));
        EXPECT_FALSE(p.IsItemEnabled(kRandom));
        EXPECT_TRUE(p.IsItemEnabled(kLocalPort));
        for (int id : {kDestType, kDestIp, kDestPort}) EXPECT_FALSE(p.IsItemEnabled(id)) << index << " " << id;

        f.Pick(kNetMode, 3);
        for (int id : {kRandom, kDestIp, kDestPort}) EXPECT_TRUE(p.IsItemEnabled(id)) << index << " " << id;
        EXPECT_EQ(p.IsItemEnabled(kDestType), index == 1);

        p.ItemAs<QAbstractButton>(kRandom)->click();
        EXPECT_FALSE(p.IsItemEnabled(kLocalPort));
        p.ItemAs<QAbstractButton>(kRandom)->click();
        EXPECT_TRUE(p.IsItemEnabled(kLocalPort));
    }
}

TEST(PortPageRules, DestinationType) {
    for (int index : {0, 1}) {
        PortPageFixture f(index);
        CPortDlg& p = f.page();
        f.Show(BlockWithRecord(index));
        f.Pick(kDestType, 1);
        // Only the "Port 1" pages switch rows on the operator's choice.
        for (int id : kDomainRow) EXPECT_EQ(p.IsItemShown(id), index == 1) << index << " " << id;
        for (int id : kIpRow) EXPECT_EQ(p.IsItemShown(id), index != 1) << index << " " << id;
        f.Pick(kDestType, 0);
        for (int id : kDomainRow) EXPECT_FALSE(p.IsItemShown(id)) << index << " " << id;

        // A record's domain flag switches the rows on either page.
        DeviceConfig block = BlockWithRecord(index);
        block.port(index).mutableBytes()[proto::port_offset::kUseDomain] = 7;
        f.Show(block);
        EXPECT_EQ(p.ComboCurSel(kDestType), 1);
        for (int id : kDomainRow) EXPECT_TRUE(p.IsItemShown(id)) << index << " " << id;
        for (int id : kIpRow) EXPECT_FALSE(p.IsItemShown(id)) << index << " " << id;
    }
}

struct LegacyCase {
    int index;
    int mode;
    bool randomOn, destTypeOn;  // after leaving the legacy layout
};

TEST(PortPageRules, LegacyLayout) {
    const LegacyCase cases[] = {
        {1, 0, false, false},
        {1, 1, true, true},
        {0, 1, true, false},
        {0, 0, false, false},
    };
    for (const LegacyCase& c : cases) {
        PortPageFixture f(c.index);
        CPortDlg& p = f.page();
        DeviceConfig block = BlockWithRecord(c.index);
        block.port(c.index).setNetMode(static_cast<std::uint8_t>(c.mode));
        f.Show(block);
        SCOPED_TRACE(testing::Message() << "index " << c.index << " mode " << c.mode);

        p.SetLegacyLayout(true);
        for (int id : kLegacySwitched) EXPECT_FALSE(p.IsItemEnabled(id)) << id;
        for (int id : kRetryGroup) EXPECT_TRUE(p.IsItemShown(id)) << id;

        p.SetLegacyLayout(false);
        for (int id : kLegacySwitched) {
            if (id == kRandom || id == kDestType) continue;  // the mode decides, below
            EXPECT_TRUE(p.IsItemEnabled(id)) << id;
        }
        EXPECT_EQ(p.IsItemEnabled(kRandom), c.randomOn);
        EXPECT_EQ(p.IsItemEnabled(kDestType), c.destTypeOn);
        for (int id : kRetryGroup) EXPECT_FALSE(p.IsItemShown(id)) << id;
    }
}

TEST(PortPageCollect, UntouchedRecordComesBackWithItsIndex) {
    for (int index : {0, 1}) {
        PortPageFixture f(index);
        const DeviceConfig shown = BlockWithRecord(index);
        f.Show(shown);
        DeviceConfig collected = shown;
        collected.port(index).setPortIndex(0xEE);
        ASSERT_TRUE(f.page().CollectPortConfig(collected));
        EXPECT_EQ(collected, shown) << index;
    }
}

TEST(PortPageCollect, ShownValues) {
    PortPageFixture f(1);
    CPortDlg& p = f.page();
    DeviceConfig block = BlockWithRecord(1);
    block.port(1).setBaudRate(921600);
    block.port(1).setDataBits(8);
    block.port(1).setStopBits(2);
    f.Show(block);
    EXPECT_EQ(p.ComboCurSel(kBaud), 13);
    EXPECT_EQ(p.ComboCurSel(kDataBits), 3);
    EXPECT_EQ(p.ComboCurSel(kStopBits), 1);
    EXPECT_EQ(p.ItemText(kLocalPort), QStringLiteral("502"));
    EXPECT_EQ(p.ItemText(kPackTimeout), QStringLiteral("70000"));
    EXPECT_EQ(p.ItemText(kDomainName), QStringLiteral("example.org"));
    EXPECT_EQ(p.m_destIpCtrl->GetAddress(), (proto::Ipv4{192, 168, 1, 200}));

    block.port(1).setBaudRate(500);  // not in the table: the selector stays
    f.Show(block);
    EXPECT_EQ(p.ComboCurSel(kBaud), 13);
}

TEST(PortPageCollect, UnlistedRateIsKeptUntilTheOperatorPicksOne) {
    PortPageFixture f(1);
    CPortDlg& p = f.page();
    DeviceConfig first = BlockWithRecord(1);
    first.port(1).setBaudRate(115200);
    f.Show(first);  // the selector now shows 115200

    DeviceConfig odd = BlockWithRecord(1);
    odd.port(1).setBaudRate(500);
    f.Show(odd);
    ASSERT_EQ(p.ComboCurSel(kBaud), 10);  // still the earlier record's rate
    ASSERT_TRUE(p.CollectPortConfig(odd));
    EXPECT_EQ(odd.port(1).baudRate(), 500u);  // not the stale 115200

    f.Pick(kBaud, 5);
    ASSERT_TRUE(p.CollectPortConfig(odd));
    EXPECT_EQ(odd.port(1).baudRate(), 9600u);
}

TEST(PortPageCollect, EditedValuesAndWidths) {
    PortPageFixture f(1);
    CPortDlg& p = f.page();
    DeviceConfig block = BlockWithRecord(1);
    f.Show(block);
    f.TypeInto(kLocalPort, QStringLiteral("70000"));  // low 16 bits
    f.TypeInto(kRetryCount, QStringLiteral("300"));   // low 8 bits
    f.TypeInto(kPackLength, QStringLiteral("4294967295"));
    f.Pick(kParity, 4);
    f.Pick(kBaud, 0);
    ASSERT_TRUE(p.CollectPortConfig(block));
    const proto::PortConfigView r = block.port(1);
    EXPECT_EQ(r.localPort(), 70000 & 0xFFFF);
    EXPECT_EQ(r.retryCount(), 300 & 0xFF);
    EXPECT_EQ(r.packLength(), 4294967295u);
    EXPECT_EQ(r.parity(), 4);
    EXPECT_EQ(r.baudRate(), 300u);
    EXPECT_EQ(block.bytes()[140], 5);  // portEnabled of record 1 is never written
}

TEST(PortPageCollect, DomainLeavesTheDestinationIp) {
    PortPageFixture f(1);
    CPortDlg& p = f.page();
    DeviceConfig block = BlockWithRecord(1);
    f.Show(block);
    f.Pick(kNetMode, 1);
    f.Pick(kDestType, 1);
    p.m_destIpCtrl->SetAddress(10, 0, 0, 1);
    f.TypeInto(kDomainName, QStringLiteral("a.example.com"));
    f.TypeInto(kDestPort, QStringLiteral("4001"));
    DeviceConfig collected = block;
    ASSERT_TRUE(p.CollectPortConfig(collected));
    const proto::PortConfigView r = collected.port(1);
    EXPECT_EQ(r.destIp(), block.port(1).destIp());
    EXPECT_EQ(r.destPort(), 4001);
    EXPECT_EQ(collected.bytes()[169], 1);
    EXPECT_EQ(r.domainName(), "a.example.com");

    // A 33-byte name ends with its terminator in the block's last byte.
    const std::string longest(33, 'd');
    f.TypeInto(kDomainName, QString::fromStdString(longest));
    ASSERT_TRUE(p.CollectPortConfig(collected));
    EXPECT_EQ(collected.port(1).domainName(), longest);
    EXPECT_EQ(collected.bytes()[203], 0);
}

TEST(PortPageCollect, SelectorsWithoutASelectionKeepTheirBytes) {
    PortPageFixture f(1);
    CPortDlg& p = f.page();
    DeviceConfig block = BlockWithRecord(1);
    const proto::PortConfigRef r = block.port(1);
    r.setNetMode(6);
    r.setDataBits(9);
    r.setStopBits(0);
    r.setParity(200);
    f.Show(block);
    for (int id : {kNetMode, kDataBits, kStopBits, kParity}) EXPECT_EQ(p.ComboCurSel(id), -1) << id;
    f.TypeInto(kDestType, QStringLiteral("neither"));  // typed text that is no item
    p.m_destIpCtrl->SetAddress(1, 2, 3, 4);

    DeviceConfig collected = block;
    ASSERT_TRUE(p.CollectPortConfig(collected));
    EXPECT_EQ(collected, block);
}

TEST(PortPageCollect, RefusalsNameTheFieldAndWriteNothing) {
    const struct {
        int id;
        const char* text;
        const char* named;
    } cases[] = {
        {kLocalPort, "12a", "Local Port"},
        {kDestPort, "-1", "Dest Port"},
        {kPackLength, "", "Pack Len"},
        {kPackTimeout, "4294967296", "Pack TimeOut"},
        {kRetryCount, "1 2", "Max Retries"},
        {kDomainName, "0123456789012345678901234567890123", "33"},  // 34 bytes
    };
    for (const auto& c : cases) {
        PortPageFixture f(1);
        DeviceConfig block = BlockWithRecord(1);
        f.Show(block);
        f.Pick(kParity, 0);  // a change that must not reach the block either
        f.TypeInto(c.id, QString::fromUtf8(c.text));
        DeviceConfig collected = block;
        QString problem;
        EXPECT_FALSE(f.page().CollectPortConfig(collected, &problem)) << c.id;
        EXPECT_EQ(collected, block) << c.id;
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.named))) << problem.toStdString();
        EXPECT_TRUE(problem.startsWith(QStringLiteral("Port 1"))) << problem.toStdString();
    }
}

TEST(PortTabHost, SixteenPagesAtMost) {
    CPortTabCtrl host;
    std::vector<std::unique_ptr<CPortDlg>> pages;
    for (int i = 0; i < CPortTabCtrl::kMaxPages; ++i) {
        pages.push_back(std::make_unique<CPortDlg>(1));
        EXPECT_TRUE(host.AddPage(QStringLiteral("P%1").arg(i), pages.back().get(), kPortTemplateId)) << i;
    }
    CPortDlg extra(1);
    EXPECT_FALSE(host.AddPage(QStringLiteral("P16"), &extra, kPortTemplateId));
    EXPECT_EQ(host.PageCount(), 16);
    EXPECT_EQ(host.Page(15), pages.back().get());
    EXPECT_EQ(host.Page(16), nullptr);
}

TEST(PortTabHost, LeftClickOnATabShowsItsPage) {
    CPortTabCtrl host;
    host.resize(400, 620);
    auto* first = new CPortDlg(1);
    auto* second = new CPortDlg(0);
    host.AddPage(QStringLiteral("Port 1"), first, kPortTemplateId);
    host.AddPage(QStringLiteral("Port 2"), second, kPortTemplateId);
    host.CreatePages();
    host.show();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(first->geometry(), second->geometry());
    EXPECT_GT(first->geometry().top(), host.TabBar()->tabRect(0).bottom());

    QTabBar* bar = host.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(host.CurrentPage(), 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());  // the tab already shown
    EXPECT_EQ(host.CurrentPage(), 1);
    EXPECT_TRUE(second->isVisible());

    QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(host.CurrentPage(), 1);
    EXPECT_EQ(bar->currentIndex(), 1);

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(host.CurrentPage(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
}

}  // namespace
}  // namespace orb::ui
