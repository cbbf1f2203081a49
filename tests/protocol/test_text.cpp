// Text fields: one NUL after the text, the rest of the field kept, never a
// byte past the field, over-long text refused with its field named.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hex.h"
#include "protocol/device_config.h"
#include "protocol/legacy_config.h"
#include "protocol/text.h"

namespace orb::proto {
namespace {

using test::Bytes;
using test::Hex;
using test::Slice;

TEST(TextField, ShorterNameOverLongerKeepsTheTail) {
    DeviceConfig c;
    ASSERT_EQ(c.setModuleName("ABCDEFG"), TextResult::Ok);
    ASSERT_EQ(c.setModuleName("AB"), TextResult::Ok);
    EXPECT_EQ(Slice(c.bytes(), 5, 7), Hex("41 42 00 44 45 46 47"));
    EXPECT_EQ(c.moduleName(), "AB");
}

// Each text field at its limit and one byte over it, filled over a block of
// 0xEE so that any stray write shows.
struct LimitCase {
    const char* name;
    TextField field;
    std::size_t blockOffset;  // where the field starts in the block
    std::size_t holds;        // the most bytes the layout stores (what a person may type is config's rule)
    std::function<TextResult(DeviceConfig&, std::string_view)> set;
    std::function<std::string(const DeviceConfig&)> get;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TextLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TextLimit, FullFitsAndOneMoreIsRefused) {
    const auto& c = GetParam();
    DeviceConfig::Bytes filler;
    filler.fill(0xEE);
    DeviceConfig cfg(filler);

    const std::string full(c.holds, 'n');
    ASSERT_EQ(c.set(cfg, full), TextResult::Ok);
    EXPECT_EQ(c.get(cfg), full);
    for (std::size_t i = 0; i < cfg.bytes().size(); ++i) {
        const bool inText = i >= c.blockOffset && i < c.blockOffset + full.size();
        const bool nul = c.field.terminated && i == c.blockOffset + full.size();
        EXPECT_EQ(cfg.bytes()[i], inText ? 'n' : nul ? 0 : 0xEE) << "offset " << i;
    }

    const DeviceConfig before = cfg;
    EXPECT_EQ(c.set(cfg, std::string(c.holds + 1, 'x')), TextResult::TooLong);
    EXPECT_EQ(cfg, before);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TextLimit,
    ::testing::Values(LimitCase{"ModuleName", kModuleNameField, 5, 20,
                                [](DeviceConfig& d, std::string_view t) { return d.setModuleName(t); },
                                [](const DeviceConfig& d) { return d.moduleName(); }},
                      LimitCase{"DomainPort0", kDomainNameField, 105, 33,
                                [](DeviceConfig& d, std::string_view t) { return d.port(0).setDomainName(t); },
                                [](const DeviceConfig& d) { return d.port(0).domainName(); }},
                      // Record 1's 33-byte domain name puts its NUL on the block's last byte, 203.
                      LimitCase{"DomainPort1", kDomainNameField, 170, 33,
                                [](DeviceConfig& d, std::string_view t) { return d.port(1).setDomainName(t); },
                                [](const DeviceConfig& d) { return d.port(1).domainName(); }},
                      LimitCase{"LoginUser", kLoginUserField, 47, 8,
                                [](DeviceConfig& d, std::string_view t) { return d.setLoginUser(t); },
                                [](const DeviceConfig& d) { return d.loginUser(); }},
                      LimitCase{"LoginPassword", kLoginPasswordField, 56, 8,
                                [](DeviceConfig& d, std::string_view t) { return d.setLoginPassword(t); },
                                [](const DeviceConfig& d) { return d.loginPassword(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// What a person may type into each field (login 7 and a NUL) is judged in
// one place, config/write_rules.h, and tested there.
TEST(TextField, WidthsAndNamesForMessages) {
    EXPECT_EQ(kModuleNameField.width, 21u);
    EXPECT_EQ(kDomainNameField.width, 34u);
    EXPECT_EQ(kLegacyNameField.width, 21u);
    EXPECT_EQ(kLoginUserField.width, 8u);
    EXPECT_EQ(kModuleNameField.name, "moduleName");
}

TEST(TextField, WithoutNulReadsNoFurtherThanItsWidth) {
    DeviceConfig::Bytes all;
    all.fill('Z');
    const DeviceConfig c(all);
    EXPECT_EQ(c.moduleName(), std::string(21, 'Z'));
    EXPECT_EQ(c.port(1).domainName(), std::string(34, 'Z'));
    EXPECT_EQ(c.loginUser(), std::string(8, 'Z'));
}

TEST(TextField, LoginTextFillsAllEightBytes) {
    DeviceConfig c;
    ASSERT_EQ(c.setLoginUser("abcdefgh"), TextResult::Ok);
    ASSERT_EQ(c.setLoginUser("ab"), TextResult::Ok);
    EXPECT_EQ(Slice(c.bytes(), 47, 8), Hex("61 62 00 00 00 00 00 00"));
    EXPECT_EQ(c.loginUser(), "ab");
}

TEST(TextField, LegacyNameOfTwentyBytesEndsAtByteTwenty) {
    LegacyConfig l;
    l.bytes().fill(0xEE);
    ASSERT_EQ(l.setModuleName(std::string(20, 'L')), TextResult::Ok);
    EXPECT_EQ(l.bytes()[20], 0);
    EXPECT_EQ(l.bytes()[21], 0xEE);
    EXPECT_EQ(l.setModuleName(std::string(21, 'L')), TextResult::TooLong);
}

TEST(TextField, NonUtf8BytesTravelUnchanged) {
    const std::string gbk = "\xC4\xA3\xBF\xE9";  // a two-character name in a GBK code page
    ASSERT_FALSE(IsValidUtf8(gbk));
    DeviceConfig c;
    ASSERT_EQ(c.setModuleName(gbk), TextResult::Ok);
    EXPECT_EQ(Slice(c.bytes(), 5, 5), Bytes(gbk + std::string(1, '\0')));
    EXPECT_EQ(c.moduleName(), gbk);
}

struct Utf8Case {
    std::string text;
    bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, Validity) { EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Text, Utf8,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"Module-1", true},
                                           Utf8Case{"\xE6\xA8\xA1\xE5\x9D\x97", true},  // CJK
                                           Utf8Case{"\xF0\x9F\x98\x80", true},          // 4-byte form
                                           Utf8Case{"\xC4\xA3\xBF\xE9", false},         // GBK
                                           Utf8Case{"\xC0\xAF", false},                 // overlong
                                           Utf8Case{"\xE0\x80\xAF", false},             // overlong
                                           Utf8Case{"\xED\xA0\x80", false},             // surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false},         // above U+10FFFF
                                           Utf8Case{"\xE6\xA8", false},                 // cut short
                                           Utf8Case{"\x80", false},                     // stray continuation
                                           Utf8Case{"\xF8\x88\x80\x80\x80", false}));

}  // namespace
}  // namespace orb::proto
