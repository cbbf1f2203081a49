// The window's words in the core: the bytes it has always shown, stable keys,
// and words for every field a page shows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/field_words.h"
#include "config/fields.h"
#include "config/ui_texts.h"

namespace orb::config {
namespace {

using proto::Generation;

// Byte for byte, misspellings and full-width punctuation included.
TEST(UiTexts, ShowTheWindowsBytesInBothLanguages) {
    struct Case {
        UiText id;
        std::string zh, en;
    };
    const Case cases[] = {
        {UiText::BadParameters, "设置参数不正确,请检查!", "Pamameters not correct,please check!"},
        {UiText::WindowTitle, "网络配置工具", "Orb Tallix Configure"},
        {UiText::NameLabel, "设备名：", "Name:"},
        {UiText::DhcpLabel, "DHCP：", "DHCP："},  // no English form: the Chinese one
        {UiText::SetAll, "配置设备参数", "Set ALL"},
        {UiText::HelpDhcp, "是否开启DHCP功能", "Whether Turn on DHCP "},
        {UiText::HelpRetry, "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数",
         "工作于TCP CLIENT时，连接TCP SERVER的最大重试次数"},
        {UiText::WriteBasicOk, "基础配置成功,设备正在复位中,请稍后操作!",
         "Basic Setting success,rebooting,please opearate later!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiTextIn(c.id, Language::Chinese), c.zh);
        EXPECT_EQ(UiTextIn(c.id, Language::English), c.en);
    }
}

TEST(UiTexts, EveryTextHasOneStableKey) {
    std::set<std::string_view> keys;
    for (const UiTextEntry& e : UiTexts()) {
        EXPECT_FALSE(e.key.empty());
        EXPECT_TRUE(keys.insert(e.key).second) << e.key;
        EXPECT_EQ(FindUiText(e.key), &e);
    }
    EXPECT_EQ(FindUiText("badParameters")->id, UiText::BadParameters);
    EXPECT_EQ(FindUiText("nothing"), nullptr);
}

TEST(UiTexts, FieldNameDropsTheColonOfEitherWidth) {
    struct Case {
        UiText label;
        std::string zh, en;
    };
    const Case cases[] = {
        {UiText::NameLabel, "设备名", "Name"},
        {UiText::AdapterLabel, "适配器", "Adapter"},
        {UiText::IpLabel, "设备IP", "设备IP"},
        {UiText::RetryLabel, "最大重试次数", "Max Retries"},  // no English caption, an English name
        {UiText::PackLengthUnit, "(<=1024)", "(<=1024)"},     // nothing to drop
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiFieldName(c.label, Language::Chinese), c.zh);
        EXPECT_EQ(UiFieldName(c.label, Language::English), c.en);
    }
}

// Every field a page shows has a label, help or a switch caption, a page,
// and words for each of its values when it has words at all.
TEST(FieldWords, CoverEveryFieldTheWindowShows) {
    for (Generation g : {Generation::Current, Generation::Legacy}) {
        for (const Field& f : Fields(g)) {
            const bool hidden = f.readOnly || f.group == "login";
            const FieldWords* w = WordsOf(f);
            EXPECT_EQ(w == nullptr, hidden) << f.name();
            EXPECT_EQ(PageOf(f).has_value(), !hidden) << f.name();
            if (!w) continue;
            EXPECT_TRUE(w->help || w->check) << f.name();
            if (w->choices.empty()) continue;
            EXPECT_EQ(w->choices.size(), f.kind == FieldKind::Bool ? 2u : f.choices.size()) << f.name();
        }
    }
}

TEST(FieldWords, PlaceFieldsOnTheWindowsPages) {
    struct Case {
        Generation g;
        const char* field;
        UiPage page;
        UiText label;
    };
    const Case cases[] = {
        {Generation::Current, "ip", UiPage::Basic, UiText::IpLabel},
        {Generation::Current, "port1.destIp", UiPage::Port1, UiText::DestIpLabel},
        {Generation::Current, "port2.parity", UiPage::Port2, UiText::ParityLabel},
        {Generation::Current, "port2Enabled", UiPage::Window, UiText::Port2Switch},
        {Generation::Legacy, "name", UiPage::Basic, UiText::NameLabel},
        {Generation::Legacy, "destIp", UiPage::Port1, UiText::DestIpLabel},  // its one port shows as "Port 1"
    };
    for (const Case& c : cases) {
        const Field* f = FindField(c.g, c.field);
        ASSERT_NE(f, nullptr) << c.field;
        EXPECT_EQ(PageOf(*f), c.page) << c.field;
        EXPECT_EQ(WordsOf(*f)->label, c.label) << c.field;
    }
    EXPECT_EQ(PageTitle(UiPage::Port2), UiText::Port2);
    EXPECT_STREQ(UiTextIn(PageTitle(UiPage::Basic), Language::English), "Basic");
}

}  // namespace
}  // namespace orb::config
