// MAC text to bytes and back, the hexadecimal box rule, and IPv4 text.
#include <gtest/gtest.h>

#include <string>

#include "protocol/ipv4.h"
#include "protocol/mac.h"

namespace orb::proto {
namespace {

struct RowTextCase {
    // A std::string rather than a char pointer, because one case holds a NUL in the middle and
    // needs its explicit length of 17.
    std::string text;
    Mac expected;
};

// PrintToString quotes and escapes the text, which keeps NUL and non-ASCII bytes readable in a
// failure message.
void PrintTo(const RowTextCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class RowText : public ::testing::TestWithParam<RowTextCase> {};

TEST_P(RowText, Bytes) { EXPECT_EQ(MacFromRowText(GetParam().text), GetParam().expected); }

// Byte i comes from characters 3i and 3i+1, so "AA:BB:C" gives C0 for its third byte: the high
// digit is there and the low one is missing. In the NUL case a valid "CC" stands at characters 6
// and 7 but yields 0, so reading ends at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Mac, RowText,
    ::testing::Values(
        RowTextCase{"00:1a:2B:3c:4D:ff", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF}},  // case does not matter
        RowTextCase{"0G:11:22:33:44:55", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},  // only the bad nibble is 0
        RowTextCase{"AA-BB-CC-DD-EE-FF", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},  // separators not examined
        RowTextCase{"AA:BB:C", {0xAA, 0xBB, 0xC0, 0x00, 0x00, 0x00}},            // missing positions are 0
        RowTextCase{"", {0, 0, 0, 0, 0, 0}},
        RowTextCase{"AA:BB:CC:DD:EE:FF:11:22:33", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        RowTextCase{std::string("AA:BB\0CC:DD:EE:FF", 17), {0xAA, 0xBB, 0x00, 0x00, 0x00, 0x00}},
        RowTextCase{"\xC3\xA9:\x80\xFF:12:34:56:78", {0x00, 0x00, 0x12, 0x34, 0x56, 0x78}}));

TEST(HexNibble, DigitsAndEverythingElse) {
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, values from 128 up become negative here, so the loop also covers
        // negative input.
        const char ch = static_cast<char>(c);
        // Anything that is not a digit yields 0, the same as '0', so a caller cannot tell the two
        // apart by the result.
        int want = 0;
        if (c >= '0' && c <= '9') want = c - '0';
        if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
        EXPECT_EQ(HexNibble(ch), want) << c;
    }
}

struct ParseHexCase {
    std::string text;
    std::size_t count;
    std::uint32_t expected;
};

void PrintTo(const ParseHexCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text) << ", " << c.count; }

class ParseHexRule : public ::testing::TestWithParam<ParseHexCase> {};

TEST_P(ParseHexRule, Value) { EXPECT_EQ(ParseHex(GetParam().text, GetParam().count), GetParam().expected); }

// One bad digit within the count makes the whole value 0, as "1G" shows, whereas a MAC row loses
// just that nibble. Characters after the count are not looked at, so "1A:" with count 2 is still
// 0x1A.
INSTANTIATE_TEST_SUITE_P(Mac, ParseHexRule,
                         ::testing::Values(ParseHexCase{"1A", 2, 0x1A}, ParseHexCase{"", 0, 0},
                                           ParseHexCase{"1G", 2, 0}, ParseHexCase{"123", 3, 0x123},
                                           ParseHexCase{"1A", 0, 0}, ParseHexCase{"1A:", 2, 0x1A},
                                           ParseHexCase{"ff", 4, 0xFF},  // count past the text stops at its end
                                           ParseHexCase{" 1", 2, 0},
                                           ParseHexCase{"123456789", 9, 0x23456789}));  // 32-bit wrap

TEST(ParseHexRule, BoxKeepsTheLowByte) { EXPECT_EQ(static_cast<std::uint8_t>(ParseHex("123", 3)), 0x23); }

TEST(FormatMac, UpperCasePairsAndBackAgain) {
    const Mac macs[] = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF}, {0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    EXPECT_EQ(FormatMac(macs[0]), "00:1A:2B:3C:4D:FF");
    for (const Mac& m : macs) {
        // Six pairs and five separators make 17 characters.
        EXPECT_EQ(FormatMac(m).size(), 17u);
        EXPECT_EQ(MacFromRowText(FormatMac(m)), m);
    }
}

// The one IPv4 parser: what the capture, doctor, the sockets and the
// simulator's module files all take.
TEST(ParseIpv4Text, DottedDecimalAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<Ipv4> ip;
    };
    // A part may have at most three digits: "010" is accepted as 10, but "0010" is refused
    // although its value would fit.
    const Case cases[] = {
        {"192.168.1.200", Ipv4{192, 168, 1, 200}},
        {"0.0.0.0", Ipv4{0, 0, 0, 0}},
        {"255.255.255.255", Ipv4{255, 255, 255, 255}},
        {"010.1.1.1", Ipv4{10, 1, 1, 1}},  // decimal, never octal
        {"256.1.1.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"0x1.2.3.4", std::nullopt},
        {"0010.1.1.1", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIpv4Text(c.text), c.ip) << c.text;
    // The first part lands in the highest byte: 10 is 0x0A and 213 is 0xD5.
    EXPECT_EQ(Ipv4Value({10, 213, 0, 1}), 0x0AD50001u);
}

}  // namespace
}  // namespace orb::proto
