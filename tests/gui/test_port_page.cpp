// The settings pages through their load/save interface: what a page shows of
// a configuration value, what it writes back (only its own bytes), the rules
// between its controls, its refusals, the legacy layout and the second-port
// switch of the main window.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <span>
#include <string_view>
#include <utility>

#include "config/fields.h"
#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/ip_field.h"
#include "gui/widgets/port_tabs.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::pages::PortPage;

// A block with plausible values in both records.
proto::DeviceConfig sampleBlock() {
    proto::DeviceConfig c = sim::MakeCurrentModule(3, 0).config;
    for (int record : {0, 1}) {
        const proto::PortConfigRef r = c.port(record);
        r.setNetMode(1);
        // The ports differ by record, 4000 and 5000 in record 0 against 4001 and 5001 in record 1,
        // so a page that reads or writes the wrong record cannot pass unnoticed.
        r.setLocalPort(static_cast<std::uint16_t>(4000 + record));
        r.setDestPort(static_cast<std::uint16_t>(5000 + record));
        r.setBaudRate(115200);
        r.setPackLength(512);
        r.setPackTimeout(7);
    }
    return c;
}

class PageTest : public ::testing::Test {
protected:
    // The language is global and outlives the window. Resetting it here also covers a test that
    // switched to Chinese and then left early through an ASSERT.
    void TearDown() override { gui::setChinese(false); }
    std::unique_ptr<gui::MainWindow> m_window = makeWindow(false);
    // The single page edits record 1, which the messages call Port 1; the second port is record 0.
    // The expected values below rely on this crossing.
    PortPage& page() { return m_window->singlePage(); }
};

TEST_F(PageTest, UntouchedBlockComesBackAsItCameFromEveryPage) {
    const proto::DeviceConfig block = sampleBlock();
    // Each page gets a fresh value, so a byte changed by one page cannot be hidden or blamed on
    // the next.
    for (PortPage* p : {&m_window->singlePage(), &m_window->dualPage1(), &m_window->dualPage2()}) {
        proto::ModuleConfig value(block);
        p->load(value);
        // save() returns an optional message: empty means the page was written into the value, a
        // text means it was refused. ASSERT_FALSE therefore reads as "not refused".
        ASSERT_FALSE(p->save(value));
        EXPECT_EQ(*value.current(), block) << "record " << p->record();
    }
    proto::ModuleConfig value(block);
    m_window->basicPage().load(value);
    ASSERT_FALSE(m_window->basicPage().save(value));
    EXPECT_EQ(*value.current(), block);
}

TEST_F(PageTest, EditsReachTheirRecordOnly) {
    const proto::DeviceConfig block = sampleBlock();
    proto::ModuleConfig value(block);
    page().load(value);
    // The blanks around the number are deliberate: they must be ignored, not refused, and 4321
    // stored.
    page().localPortEdit()->setText(QStringLiteral(" 4321 "));
    // The baud box is a list of rates, so index 0 is stored as 300. The parity box stores its
    // index itself, so 4 stays 4.
    page().baudBox()->select(0);
    page().parityBox()->select(4);
    page().clearBufferBox()->setChecked(true);
    ASSERT_FALSE(page().save(value));
    // Built from the original block with just the four edits applied. Comparing whole blocks then
    // catches a stray write anywhere, not only in the edited fields.
    proto::DeviceConfig expected = block;
    expected.port(1).setLocalPort(4321);
    expected.port(1).setBaudRate(300);
    expected.port(1).setParity(4);
    expected.port(1).setClearOnConnect(true);
    EXPECT_EQ(*value.current(), expected) << "record 0 and the basic part untouched";
}

TEST_F(PageTest, RefusalsNameTheFieldAndWriteNothing) {
    // Covers a letter in the number, an empty field, a sign and an overflow. 4294967296 is 2^32,
    // one more than 32 unsigned bits can hold, and gets the same message as text that is no
    // number.
    const struct {
        QLineEdit* (PortPage::*edit)() const;
        const char* typed;
        const char* message;
    } cases[] = {
        {&PortPage::localPortEdit, "12a", "Port 1 Local Port: must be an unsigned decimal number!"},
        {&PortPage::destPortEdit, "", "Port 1 Dest Port: must be an unsigned decimal number!"},
        {&PortPage::packLengthEdit, "-1", "Port 1 Pack Len: must be an unsigned decimal number!"},
        {&PortPage::packTimeoutEdit, "4294967296", "Port 1 Pack TimeOut: must be an unsigned decimal number!"},
        // The label stays Chinese in English mode; the message names the field in English.
        {&PortPage::retryEdit, "3x", "Port 1 Max Retries: must be an unsigned decimal number!"},
    };
    const proto::DeviceConfig block = sampleBlock();
    for (const auto& c : cases) {
        proto::ModuleConfig value(block);
        page().load(value);
        (page().*c.edit)()->setText(QString::fromLatin1(c.typed));
        const auto refusal = page().save(value);
        ASSERT_TRUE(refusal) << c.message;
        EXPECT_EQ(*refusal, QString::fromLatin1(c.message));
        // The value must be as it was before save(), so a page may not write the fields that
        // precede the bad one and then refuse.
        EXPECT_EQ(*value.current(), block);
    }
    // The window was built in English, so the Chinese text expected below shows that a refusal
    // uses the language set at the time of saving.
    gui::setChinese(true);
    proto::ModuleConfig value(block);
    m_window->dualPage2().load(value);
    m_window->dualPage2().localPortEdit()->setText(QStringLiteral("x"));
    // value_or turns a missing refusal into an empty string, which fails the comparison instead of
    // reading an empty optional.
    EXPECT_EQ(m_window->dualPage2().save(value).value_or(QString()),
              QStringLiteral("端口2 本地端口: 必须是十进制无符号整数!"));
}

TEST_F(PageTest, SelectorsWithoutASelectionAndUnlistedRatesKeepTheirBytes) {
    proto::DeviceConfig block = sampleBlock();
    // Neither 9 nor 3 has an entry in its selector, and 12345 is not in the list of rates. Loading
    // must not replace such values with the nearest valid choice.
    block.port(1).setNetMode(9);
    block.port(1).setDataBits(3);
    block.port(1).setBaudRate(12345);
    proto::ModuleConfig value(block);
    page().baudBox()->select(2);  // left from an earlier module
    page().load(value);
    EXPECT_EQ(page().modeBox()->selection(), -1);
    EXPECT_EQ(page().dataBitsBox()->currentText(), QString());
    // Index 2 is 1200, and the box goes on showing it because 12345 has no entry. The save below
    // must still keep 12345, so the shown text cannot be what decides.
    EXPECT_EQ(page().baudBox()->currentText(), QStringLiteral("1200"));
    ASSERT_FALSE(page().save(value));
    EXPECT_EQ(*value.current(), block);
    // Until the operator picks a rate himself.
    page().baudBox()->select(5);
    // The signal stands for the operator's own choice, which select() alone does not announce.
    // From here on the shown rate, 9600 at index 5, replaces the kept 12345.
    emit page().baudBox()->activated(5);
    ASSERT_FALSE(page().save(value));
    EXPECT_EQ(value.current()->port(1).baudRate(), 9600u);
}

TEST_F(PageTest, AnUnlistedRateIsForgottenByTheNextModulesRecord) {
    proto::DeviceConfig unlisted = sampleBlock();
    unlisted.port(1).setBaudRate(12345);
    proto::LegacyConfig record = sim::MakeLegacyModule(3, 0).legacy;
    record.setBaudRate(57600);
    proto::ModuleConfig first(unlisted);
    page().load(first);
    page().load(proto::ModuleConfig(record));
    EXPECT_EQ(page().baudBox()->currentText(), QStringLiteral("57600"));
    // What the page now shows is the legacy module's rate, and a collection takes it.
    proto::ModuleConfig value(sampleBlock());
    // The target block holds 115200 and the first module had 12345, so 57600 can only come from
    // the rate now shown. A remembered unlisted rate would have left 115200 in place.
    ASSERT_FALSE(page().save(value));
    EXPECT_EQ(value.current()->port(1).baudRate(), 57600u);
}

// The index a selector shows is the stored value, so its English words are
// the field table's names in the table's order.
TEST_F(PageTest, ModeAndParityListTheFieldTablesNamesInStoredOrder) {
    const std::pair<gui::widgets::ChoiceBox*, std::span<const std::string_view>> boxes[] = {
        {page().modeBox(), config::kModeNames}, {page().parityBox(), config::kParityNames}};
    for (const auto& [box, names] : boxes) {
        // Compared first and fatally: the loop runs over the names only, so it would miss an extra
        // entry in the box and ask for items that a shorter box does not have.
        ASSERT_EQ(box->count(), static_cast<int>(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(box->itemText(static_cast<int>(i)).toStdString(), names[i]) << i;
    }
}

TEST_F(PageTest, ModeDestinationTypeAndRandomRules) {
    page().modeBox()->select(1);
    emit page().modeBox()->activated(1);
    EXPECT_TRUE(page().randomBox()->isEnabled());
    EXPECT_TRUE(page().destTypeBox()->isEnabled());
    EXPECT_TRUE(page().destIpField()->isEnabled());
    // A random local port leaves nothing to type, so the edit is disabled while the box is
    // checked.
    page().randomBox()->click();
    EXPECT_FALSE(page().localPortEdit()->isEnabled());
    page().destTypeBox()->select(1);
    emit page().destTypeBox()->activated(1);
    // isVisibleTo asks whether the widget would show if the page did. The window is never shown in
    // this test, so isVisible() would be false for both.
    EXPECT_TRUE(page().domainEdit()->isVisibleTo(&page()));
    EXPECT_FALSE(page().destIpField()->isVisibleTo(&page()));

    // Mode 0 must undo what mode 1 allowed: the random box is cleared, not just disabled, or the
    // local port would stay locked with no way to free it.
    page().modeBox()->select(0);
    emit page().modeBox()->activated(0);
    EXPECT_FALSE(page().randomBox()->isChecked());
    EXPECT_TRUE(page().localPortEdit()->isEnabled());
    for (QWidget* off : {static_cast<QWidget*>(page().randomBox()), static_cast<QWidget*>(page().destTypeBox()),
                         static_cast<QWidget*>(page().destIpField()), static_cast<QWidget*>(page().destPortEdit())})
        EXPECT_FALSE(off->isEnabled());

    // The second port never chooses its destination type.
    PortPage& port2 = m_window->dualPage2();
    port2.modeBox()->select(3);
    emit port2.modeBox()->activated(3);
    EXPECT_FALSE(port2.destTypeBox()->isEnabled());
    EXPECT_TRUE(port2.destIpField()->isEnabled());
}

TEST_F(PageTest, LegacyRecordInTheLegacyLayout) {
    proto::LegacyConfig r = sim::MakeLegacyModule(3, 0).legacy;
    r.setNetMode(1);
    r.setLocalPort(1234);
    // Leftovers of an earlier module, set on purpose: load() has to clear both, as the
    // expectations after it check.
    page().randomBox()->setChecked(true);
    page().destTypeBox()->select(1);
    const proto::ModuleConfig value(r);
    page().load(value);
    page().setLegacyLayout(true);
    EXPECT_EQ(page().localPortEdit()->text(), QStringLiteral("1234"));
    EXPECT_FALSE(page().randomBox()->isChecked());
    EXPECT_EQ(page().destTypeBox()->selection(), 0);
    EXPECT_TRUE(page().retryEdit()->isVisibleTo(&page()));
    EXPECT_FALSE(page().packLengthEdit()->isEnabled());
    EXPECT_TRUE(page().destPortEdit()->isEnabled());

    // Starting from a blank record means that whatever r holds beyond the blank values must come
    // out of the two pages. The basic page is first saved unloaded, which must not be refused, and
    // its values are then replaced by those loaded from r.
    proto::ModuleConfig saved = proto::ModuleConfig::Blank(proto::Generation::Legacy);
    ASSERT_FALSE(page().save(saved));
    ASSERT_FALSE(m_window->basicPage().save(saved));
    m_window->basicPage().load(value);
    ASSERT_FALSE(m_window->basicPage().save(saved));
    EXPECT_EQ(*saved.legacy(), r) << "the record comes back from the pages";

    page().setLegacyLayout(false);
    EXPECT_FALSE(page().retryEdit()->isVisibleTo(&page()));
    EXPECT_TRUE(page().packLengthEdit()->isEnabled());
}

class SwitchTest : public WindowTest {};

TEST_F(SwitchTest, SecondPortSwitchCarriesPort1AndARefusalKeepsEverything) {
    gui::MainWindow& w = open({});
    // isVisible() is true only when the parents are shown too, so the tab checks need the window
    // on screen.
    w.show();
    w.singlePage().localPortEdit()->setText(QStringLiteral("4444"));
    w.port2Switch()->click();
    EXPECT_TRUE(w.port2Switch()->isChecked());
    EXPECT_TRUE(w.dualTabs()->isVisible());
    EXPECT_FALSE(w.singleTabs()->isVisible());
    EXPECT_TRUE(w.block().port(0).portEnabled());
    EXPECT_EQ(w.dualPage1().localPortEdit()->text(), QStringLiteral("4444"));

    // Turning the second port off collects its page first, so text that is no number there must
    // stop the switch.
    w.dualPage2().destPortEdit()->setText(QStringLiteral("no"));
    w.port2Switch()->click();
    EXPECT_EQ(m_services.LastMessage(), QStringLiteral("Port 2 Dest Port: must be an unsigned decimal number!"));
    // The click itself already flips a checkable button. Finding it checked means the window put
    // it back, in step with the tabs and the flag in the block.
    EXPECT_TRUE(w.port2Switch()->isChecked());
    EXPECT_TRUE(w.dualTabs()->isVisible());
    EXPECT_TRUE(w.block().port(0).portEnabled());
}

}  // namespace
}  // namespace orb::test
