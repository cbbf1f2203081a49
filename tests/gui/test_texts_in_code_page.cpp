// Texts between the window and the modules: typed text travels in the
// modules' code page (GB18030), and a text field the operator did not touch
// goes back byte for byte, even when it fills its field without a NUL.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>

#include "gui/pages/basic_settings_page.h"
#include "gui/pages/port_page.h"
#include "gui/widgets/choice_box.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using proto::Generation;

// Ten Chinese characters: 20 bytes in GB18030, 30 in UTF-8.
const QString kTenChinese = QStringLiteral("串口服务器配置工具一");
const QString kElevenChinese = kTenChinese + QStringLiteral("二");

std::string gb18030(const QString& text) {
    // Reference bytes: GBK's two bytes per character, from Qt's own codec.
    QStringEncoder enc("GB18030");
    const QByteArray bytes = enc.encode(text);
    return bytes.toStdString();
}

std::string fieldText(std::span<const std::uint8_t> bytes, const proto::TextField& f) {
    return proto::ReadText(bytes.subspan(f.offset, f.width));
}

class CodePageTest : public WindowTest {
protected:
    sim::SimModule m_module = sim::MakeCurrentModule(7, 0);
    sim::SimModule m_legacy = sim::MakeLegacyModule(7, 0);

    void readAndSelect(const sim::SimModule& m) {
        open({m_module, m_legacy});
        window().rebootLockTimer().setInterval(1);  // the reboot lock is not what is tested here
        ASSERT_TRUE(search());
        ASSERT_TRUE(read(m.mac));
        select(m.mac);
    }
    // Set ALL, and the frame the module received.
    proto::ConfigFrame setAll() {
        const std::size_t before = requests().size();
        window().setAllButton()->click();
        EXPECT_TRUE(waitEnded(window().adapterSelector()));
        const auto sent = requests();
        EXPECT_EQ(sent.size(), before + 1);
        return sent.empty() ? proto::ConfigFrame{} : sent.back();
    }
};

TEST_F(CodePageTest, TypedChineseNameReachesTheModuleAndTheFileAsGb18030) {
    readAndSelect(m_module);
    ASSERT_EQ(gb18030(kTenChinese).size(), 20u);
    window().basicPage().nameEdit()->setText(kTenChinese);

    const proto::ConfigFrame frame = setAll();
    EXPECT_TRUE(m_services.messages.empty()) << m_services.LastMessage().toStdString();
    EXPECT_EQ(fieldText(frame.payload(), proto::kModuleNameField), gb18030(kTenChinese));
    EXPECT_EQ(window().block().moduleName(), gb18030(kTenChinese));

    const QString path = m_dir.path() + QStringLiteral("/typed.cfg");
    m_services.SetNextSaveAnswer(path);
    window().saveButton()->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    ASSERT_EQ(saved.size(), 204);
    EXPECT_EQ(saved.mid(5, 21).left(20).toStdString(), gb18030(kTenChinese));
    EXPECT_EQ(saved.at(25), '\0');
}

TEST_F(CodePageTest, TypedChineseInTheLegacyRecordAndTheDomainToo) {
    readAndSelect(m_legacy);
    window().basicPage().nameEdit()->setText(kTenChinese);
    const proto::ConfigFrame frame = setAll();
    EXPECT_EQ(fieldText(frame.payload(), proto::kLegacyNameField), gb18030(kTenChinese));

    // A typed domain: 33 bytes fit, written as the code page's bytes.
    ASSERT_TRUE(waitUntil([&] { return window().setAllButton()->isEnabled(); }));
    ASSERT_TRUE(read(m_module.mac));
    select(m_module.mac);
    const QString domain = QStringLiteral("设备.") + QString(28, u'a');  // 4 + 1 + 28 = 33 bytes
    window().singlePage().domainEdit()->setText(domain);
    const proto::ConfigFrame second = setAll();
    const auto record = second.payload().subspan(proto::PortOffset(1), proto::kPortConfigSize);
    EXPECT_EQ(fieldText(record, proto::kDomainNameField), gb18030(domain));
}

TEST_F(CodePageTest, TypedTextThatDoesNotFitIsRefusedNamingTheField) {
    readAndSelect(m_module);
    const std::size_t before = requests().size();
    window().basicPage().nameEdit()->setText(kElevenChinese);  // 22 bytes
    window().setAllButton()->click();
    EXPECT_EQ(m_services.LastMessage(), QStringLiteral("Name: at most 20 bytes!"));
    m_services.Clear();
    window().basicPage().nameEdit()->setText(kTenChinese);
    window().singlePage().domainEdit()->setText(QString(34, u'd'));
    window().setAllButton()->click();
    EXPECT_EQ(m_services.LastMessage(), QStringLiteral("Port 1 DNS: at most 33 bytes!"));
    EXPECT_EQ(requests().size(), before) << "nothing is sent";
}

// 专业 is d7 a8 d2 b5 in the code page, bytes that are valid UTF-8 as well
// ("רҵ"): the list and the page show the Chinese, an untouched name goes back
// as it came, and the name typed as shown writes the same bytes.
TEST_F(CodePageTest, NameWhoseBytesAreAlsoUtf8ShowsAsChineseAndKeepsItsBytes) {
    const std::string stored = "\xD7\xA8\xD2\xB5";
    ASSERT_EQ(m_module.config.setModuleName(stored), proto::TextResult::Ok);
    readAndSelect(m_module);
    EXPECT_EQ(gui::ModuleListModel::cellText(window().modules().row(rowOf(m_module.mac)), gui::ModuleListModel::Name),
              QStringLiteral("专业"));
    EXPECT_EQ(window().basicPage().nameEdit()->text(), QStringLiteral("专业"));

    window().singlePage().domainEdit()->setText(QStringLiteral("plc.example"));  // another field edited
    EXPECT_EQ(fieldText(setAll().payload(), proto::kModuleNameField), stored);
    ASSERT_TRUE(waitUntil([&] { return window().setAllButton()->isEnabled(); }));
    window().basicPage().nameEdit()->setText(QStringLiteral("专业"));  // typed again, as shown
    EXPECT_EQ(fieldText(setAll().payload(), proto::kModuleNameField), stored);
    ASSERT_TRUE(waitUntil([&] { return window().setAllButton()->isEnabled(); }));
    window().basicPage().nameEdit()->setText(QStringLiteral("专业2"));
    EXPECT_EQ(fieldText(setAll().payload(), proto::kModuleNameField), stored + "2");
}

// Bytes that start no character show as U+FFFD and still go back unchanged.
TEST_F(CodePageTest, UndecodableNameShowsReplacementAndGoesBackUnchanged) {
    const std::string stored =
        "A\x80\xFF"
        "B";
    ASSERT_EQ(m_module.config.setModuleName(stored), proto::TextResult::Ok);
    readAndSelect(m_module);
    EXPECT_EQ(window().basicPage().nameEdit()->text(), QStringLiteral("A\uFFFD\uFFFDB"));
    EXPECT_EQ(fieldText(setAll().payload(), proto::kModuleNameField), stored);
}

// A field filled to its last byte, as a module may send it.
struct OverLong {
    const char* place;
    std::size_t offset, width;
};

class UntouchedOverLong : public CodePageTest, public ::testing::WithParamInterface<OverLong> {};

TEST_P(UntouchedOverLong, GoesBackByteForByteWithoutAMessage) {
    const OverLong p = GetParam();
    m_module.config.port(0).setPortEnabled(true);  // both pages shown
    for (std::size_t i = 0; i < p.width; ++i)
        m_module.config.bytes()[p.offset + i] = static_cast<std::uint8_t>('a' + i % 26);
    readAndSelect(m_module);
    ASSERT_EQ(window().block(), m_module.config);

    // The second-port switch, Save and Set ALL all take the field as it came.
    window().port2Switch()->click();
    window().port2Switch()->click();
    EXPECT_TRUE(window().port2Switch()->isChecked());
    const QString path = m_dir.path() + QStringLiteral("/untouched.cfg");
    m_services.SetNextSaveAnswer(path);
    window().saveButton()->click();
    const proto::ConfigFrame frame = setAll();

    ASSERT_EQ(m_services.messages.size(), 1u);
    EXPECT_EQ(m_services.messages[0].text, QStringLiteral("Save Success!"));
    const auto sent = frame.payload().first(proto::DeviceConfig::size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), m_module.config.bytes().begin())) << p.place;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(m_module.config.data()), 204)) << p.place;
}

INSTANTIATE_TEST_SUITE_P(Fields, UntouchedOverLong,
                         ::testing::Values(OverLong{"name", proto::kModuleNameField.offset, 21},
                                           OverLong{"Port 1 domain", proto::PortOffset(1) + 31, 34},
                                           OverLong{"Port 2 domain", proto::PortOffset(0) + 31, 34}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace orb::test
