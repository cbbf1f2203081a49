// The language choice from the locale variables, and the status line.
#include <gtest/gtest.h>

#include <QTest>
#include <thread>

#include "app/language.h"
#include "app/main_dlg.h"
#include "app/status.h"
#include "ui/dialog.h"

namespace orb::app {
namespace {

// Checks which locale values make the interface Chinese, and what the status line shows in either
// language. The locale values are passed as LC_ALL, LC_MESSAGES, LANG, and the first that is
// neither null nor empty decides. SetIsChinese sets a global flag that Tr reads, so the tests that
// switch it on leave it off at the end. The status tests run once per language on a window with a
// single static control, and compare that control's text after SetStatus calls from the test's own
// thread and from a worker.
TEST(Language, ChineseOnlyForZhCn) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool chinese;
    } cases[] = {
        {nullptr, nullptr, "zh_CN", true},
        {nullptr, nullptr, "zh_CN.UTF-8", true},
        {nullptr, nullptr, "zh_CN.GB18030", true},
        {nullptr, nullptr, "zh_CN.gbk@stroke", true},
        {nullptr, nullptr, "zh_TW.UTF-8", false},
        {nullptr, nullptr, "zh_HK.UTF-8", false},
        {nullptr, nullptr, "zh_SG.UTF-8", false},
        {nullptr, nullptr, "zh", false},
        {nullptr, nullptr, "zh_CNX", false},
        {nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "", false},
        {nullptr, nullptr, nullptr, false},
        {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", false},  // LC_ALL beats LANG
        {"zh_CN.UTF-8", nullptr, "en_US.UTF-8", true},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", true},        // empty means unset
        {nullptr, "C", "zh_CN.UTF-8", false},            // LC_MESSAGES beats LANG
    };
    for (const auto& c : cases) {
        // A null value is printed as "-" because streaming a null char pointer is undefined; an
        // empty one prints as nothing, so a failure tells the two apart.
        EXPECT_EQ(LocaleIsChinese({c.lcAll, c.lcMessages, c.lang}), c.chinese)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(Language, TextsFollowTheFlag) {
    SetIsChinese(true);
    EXPECT_EQ(Tr("端口1", "Port 1"), QStringLiteral("端口1"));
    SetIsChinese(false);
    EXPECT_EQ(Tr("端口1", "Port 1"), QStringLiteral("Port 1"));
}

// A window with the status line only.
constexpr ui::ControlTemplate kStatusControls[] = {
    {kStatusLineId, ui::Kind::Static, "操作状态:", "Operation Status:", 0, 0, 200, 10},
};
constexpr ui::DialogTemplate kStatusTemplate{901, 200, 20, 10, "", nullptr, kStatusControls};

class StatusTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // SetStatus takes no language, so the flag has to agree with the language the template is
        // built in.
        SetIsChinese(GetParam());
        window.BuildFromTemplate(GetParam());
    }
    void TearDown() override { SetIsChinese(false); }
    QString Prefix() const { return GetParam() ? QStringLiteral("操作状态:") : QStringLiteral("Operation Status:"); }
    QString Shown() const { return window.ItemText(kStatusLineId); }
    ui::DialogBase window{kStatusTemplate};
};

TEST_P(StatusTest, PrefixThenMessageWithoutBlank) {
    SetStatus(window, "");
    EXPECT_EQ(Shown(), Prefix());
    SetStatus(window, "bind error : %d", 10049);
    EXPECT_EQ(Shown(), Prefix() + QStringLiteral("bind error : 10049"));
    SetStatus(window, "%s", "设备搜索完成!");
    EXPECT_EQ(Shown(), Prefix() + QStringLiteral("设备搜索完成!"));  // replaced, nothing accumulates
    SetStatus(window, "");
    EXPECT_EQ(Shown(), Prefix());
}

TEST_P(StatusTest, LongMessageIsCutAtTheBuffer) {
    const std::string longText(1000, 'x');
    SetStatus(window, "%s", longText.c_str());
    // The limit counts UTF-8 bytes with the prefix included: the Chinese prefix has 5 characters
    // but takes 13 bytes.
    EXPECT_EQ(Shown().toUtf8().size(), kStatusBufferSize - 1);
    EXPECT_TRUE(Shown().startsWith(Prefix()));
}

TEST_P(StatusTest, FromAnotherThreadLandsInCallOrder) {
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) SetStatus(window, "step %d", i);
    });
    worker.join();
    // join() does not deliver what the worker queued, so the check polls and lets the event loop
    // run until the last of the 200 texts shows.
    QTRY_COMPARE_WITH_TIMEOUT(Shown(), Prefix() + QStringLiteral("step 199"), 5000);
}

TEST_P(StatusTest, NewerTextIsNotOverwrittenByAnOlderQueuedOne) {
    std::thread worker([&] { SetStatus(window, "from the worker"); });
    worker.join();  // queued, not yet shown
    SetStatus(window, "from the window");  // later, on the UI thread
    // Delivers the worker's older text by hand, after the newer one is already shown; it has to be
    // dropped here.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(Shown(), Prefix() + QStringLiteral("from the window"));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, StatusTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

}  // namespace
}  // namespace orb::app
