// Texts: UTF-8 in JSON and on the command line, GB18030 in the module.
#include <gtest/gtest.h>

#include <string>

#include "config/fields.h"
#include "config/json_form.h"
#include "config/text_codec.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

using orb::test::Hex;

struct Decoding {
    const char* what;
    std::string stored;
    std::string shown;
};
void PrintTo(const Decoding& d, std::ostream* os) { *os << d.what; }

class DecodeText : public ::testing::TestWithParam<Decoding> {};

// Wine has no GB18030 code page, only its GBK part: the four-byte form and
// what lies outside GBK are left to a real Windows and to glibc.
bool WithoutFourByteForm() {
#ifdef _WIN32
    return DecodeModuleText("\x94\x39\xfc\x36") != "\xF0\x9F\x98\x80";
#else
    return false;
#endif
}

TEST_P(DecodeText, ShowsWhatAPersonWouldRead) {
    if (std::string_view(GetParam().what) == "GB18030 four-byte form" && WithoutFourByteForm()) GTEST_SKIP();
    EXPECT_EQ(DecodeModuleText(GetParam().stored), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeText,
                         ::testing::Values(Decoding{"ASCII", "Line-2", "Line-2"},
                                           Decoding{"GBK", "\xd6\xd0\xce\xc4", "中文"},
                                           // GBK pairs that are also valid UTF-8 ("רҵ", "ģ"): never taken as UTF-8
                                           Decoding{"GBK that is valid UTF-8: 专业", "\xd7\xa8\xd2\xb5", "专业"},
                                           Decoding{"GBK that is valid UTF-8: 模", "\xc4\xa3", "模"},
                                           Decoding{"GBK: 设备", "\xc9\xe8\xb1\xb8", "设备"},
                                           Decoding{"UTF-8 bytes are GB18030 bytes too", "Caf\xc3\xa9", "Caf茅"},
                                           Decoding{"GB18030 four-byte form", "\x94\x39\xfc\x36", "😀"},
                                           Decoding{"byte that is nothing", "A\x80Z", "A\uFFFDZ"},
                                           Decoding{"unfinished pair at the end", "AB\xd6", "AB\uFFFD"},
                                           Decoding{"empty", "", ""}));

struct Encoding {
    const char* what;
    std::string typed;
    std::string storedHex;
};
void PrintTo(const Encoding& e, std::ostream* os) { *os << e.what; }

class EncodeText : public ::testing::TestWithParam<Encoding> {};

TEST_P(EncodeText, WritesTheModulesCodePage) {
    if (std::string_view(GetParam().what) == "outside GBK" && WithoutFourByteForm()) GTEST_SKIP();
    const auto r = EncodeModuleText(GetParam().typed);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(ToHex(std::span(reinterpret_cast<const std::uint8_t*>(r->data()), r->size())), GetParam().storedHex);
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeText,
                         ::testing::Values(Encoding{"ASCII", "Line-3", "4c696e652d33"},
                                           Encoding{"Chinese as GBK pairs", "中文", "d6d0cec4"},
                                           Encoding{"accented Latin", "é", "a8a6"},
                                           Encoding{"outside GBK", "😀", "9439fc36"}));

TEST(EncodeText, RefusesBytesThatAreNotUtf8) { EXPECT_FALSE(EncodeModuleText("\xff\xfe").ok()); }

// Typed text comes back as typed, also where its stored bytes happen to be
// valid UTF-8 of something else.
TEST(TextCodec, ChineseRoundTripsThroughTheBytes) {
    for (const std::string typed : {"专业", "中文", "设备", "设备-专业 2", "😀"}) {
        if (typed == "😀" && WithoutFourByteForm()) continue;
        const auto bytes = EncodeModuleText(typed);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        EXPECT_EQ(DecodeModuleText(*bytes), typed);
    }
}

// Ten Chinese characters are the 20 bytes a name holds; eleven are refused.
TEST(TextFields, ChineseNameUpToTwentyBytes) {
    const std::string ten = "中文设备名称测试一二";
    proto::ModuleConfig c = test::GoldenBlock();
    ASSERT_TRUE(Set(c, "name", ten).ok());
    EXPECT_EQ(ToHex(c.bytes().subspan(5, 21)), "d6d0cec4c9e8b1b8c3fbb3c6b2e2cad4d2bbb6fe00");
    EXPECT_EQ(ToJson(c)["name"], ten);

    const proto::ModuleConfig before = c;
    const auto r = Set(c, "name", ten + "三");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "name: text too long (22 bytes in the modules' code page, at most 20)");
    EXPECT_EQ(c, before);
}

// Chinese names (专业 and 专业模 have code-page bytes that are valid UTF-8) go
// through --set and the JSON form and back unchanged, and show as typed.
TEST(TextFields, NamesWhoseBytesLookLikeUtf8RoundTrip) {
    struct Case {
        const char* typed;
        const char* storedHex;
    };
    for (const Case& k : {Case{"专业", "d7a8d2b5"}, Case{"专业模", "d7a8d2b5c4a3"}, Case{"中文", "d6d0cec4"},
                          Case{"设备", "c9e8b1b8"}}) {
        proto::ModuleConfig c = test::GoldenBlock();
        ASSERT_TRUE(Set(c, "port1.destDomain", k.typed).ok());
        ASSERT_TRUE(Set(c, "name", k.typed).ok());
        const std::string hex = k.storedHex;
        EXPECT_EQ(ToHex(c.bytes().subspan(5, hex.size() / 2 + 1)), hex + "00");
        const Json json = ToJson(c, {.withSecrets = true});
        EXPECT_EQ(json["name"], k.typed);
        EXPECT_EQ(json["port1"]["destDomain"], k.typed);
        const auto back = FromJson(json);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, c) << k.typed;
        // Typed again as shown: the same bytes, nothing changes.
        proto::ModuleConfig again = *back;
        ASSERT_TRUE(Set(again, "name", json["name"].get<std::string>()).ok());
        EXPECT_EQ(again, c);
    }
}

TEST(TextFields, DomainAtItsLimitEndsTheBlock) {
    proto::ModuleConfig c = test::GoldenBlock();
    c.bytes()[203] = 0xEE;
    ASSERT_TRUE(Set(c, "port1.destDomain", std::string(33, 'd')).ok());
    EXPECT_EQ(c.bytes()[202], 'd');
    EXPECT_EQ(c.bytes()[203], 0);
}

// A name whose bytes decode neither way shows with U+FFFD; bringing that
// shown text back must not replace the bytes.
TEST(TextFields, UndecodableBytesSurviveAnUnchangedName) {
    proto::ModuleConfig c = test::GoldenBlock();
    const auto stored = Hex("41 80 ff 42 00 13 37");
    std::copy(stored.begin(), stored.end(), c.bytes().begin() + 5);
    const Json json = ToJson(c);
    EXPECT_EQ(json["name"], "A\uFFFD\uFFFDB");
    const auto back = FromJson(json);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(ToHex(back->bytes().subspan(5, 7)), "4180ff42001337");
}

TEST(TextFields, CredentialsFillAllEightBytesAndTypedOnesKeepANul) {
    proto::ModuleConfig c = test::GoldenBlock();
    ASSERT_TRUE(Set(c, "login.user", "1234567").ok());
    EXPECT_EQ(ToHex(c.bytes().subspan(47, 8)), "3132333435363700");
    ASSERT_TRUE(Set(c, "login.user", "ab").ok());
    EXPECT_EQ(ToHex(c.bytes().subspan(47, 8)), "6162000000000000");
    EXPECT_FALSE(Set(c, "login.user", "12345678").ok());
    // Eight bytes the module holds stay as they are when given back unchanged.
    const auto held = Hex("31 32 33 34 35 36 37 38");
    std::copy(held.begin(), held.end(), c.bytes().begin() + 47);
    EXPECT_TRUE(Set(c, "login.user", "12345678").ok());
    EXPECT_EQ(ToHex(c.bytes().subspan(47, 8)), "3132333435363738");
}

}  // namespace
}  // namespace orb::config
