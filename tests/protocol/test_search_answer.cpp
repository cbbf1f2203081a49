// Search answers of both generations decoded into device-list rows, for any
// frame content, and the simulator's encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "hex.h"
#include "protocol/search_answer.h"

namespace orb::proto {
namespace {

using test::Hex;

const Mac kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF};

ConfigFrame Answer(std::uint8_t length) {
    ConfigFrame f;
    f.setCommand(0x84);
    f.setTargetMac(kMac);
    f.setLength(length);
    return f;
}

struct CurrentCase {
    const char* name;
    // A function rather than a finished frame, so the frame is built when the test runs.
    std::function<ConfigFrame()> frame;
    // Holds no row when the frame's code is not that of a search answer.
    std::optional<SearchRow> expected;
};

void PrintTo(const CurrentCase& c, std::ostream* os) { *os << c.name; }

class CurrentAnswer : public ::testing::TestWithParam<CurrentCase> {};

TEST_P(CurrentAnswer, Row) { EXPECT_EQ(DecodeCurrentSearchAnswer(GetParam().frame()), GetParam().expected); }

// In ShortDatagram the 16 zero bytes fill the signature, 0x84 lands on the code and 0xAB on the
// first byte of the target MAC. The length reads as 0, which puts the version on offset 30, the
// first address byte, hence "0".
INSTANTIATE_TEST_SUITE_P(
    Search, CurrentAnswer,
    ::testing::Values(CurrentCase{"Typical",
                                  [] {
                                      // Nine counts the bytes before the version: 4 for the
                                      // address, 4 for "Node" and 1 for its NUL. The version is
                                      // then payload byte 9, at offset 39.
                                      ConfigFrame f = Answer(9);
                                      const auto p =
                                          Hex("C0A80107 4E 6F 64 65 00 10");  // 192.168.1.7, "Node", version 16
                                      std::copy(p.begin(), p.end(), f.payload().begin());
                                      return f;
                                  },
                                  SearchRow{"Node", "192.168.1.7", "00:1A:2B:3C:4D:FF", "16", {}}},
                      // L = 5 puts the version on offset 35, the name's second byte.
                      CurrentCase{"LengthFive",
                                  [] {
                                      ConfigFrame f = Answer(5);
                                      // Byte 35 is read twice, as the name's second character and
                                      // as the version 16. The zero at 36 ends the name.
                                      f.bytes()[34] = 'A';
                                      f.bytes()[35] = 16;
                                      return f;
                                  },
                                  SearchRow{"A\x10", "0.0.0.0", "00:1A:2B:3C:4D:FF", "16", {}}},
                      CurrentCase{"LastByteVersion",
                                  [] {
                                      // 30 + 254 is 284, the last offset in the frame, so this is
                                      // the largest length that still yields a version.
                                      ConfigFrame f = Answer(254);
                                      f.bytes()[284] = 200;
                                      return f;
                                  },
                                  SearchRow{"", "0.0.0.0", "00:1A:2B:3C:4D:FF", "200", {}}},
                      // L = 255 points one past the frame: the version shows "?".
                      CurrentCase{"VersionPastTheFrame", [] { return Answer(255); },
                                  SearchRow{"", "0.0.0.0", "00:1A:2B:3C:4D:FF", "?", {}}},
                      // A name with no NUL ends with the frame.
                      CurrentCase{"NameWithoutTerminator",
                                  [] {
                                      ConfigFrame f = Answer(255);
                                      // The fill starts at 34, behind the length and the address,
                                      // so both keep their values. From 34 to the end at 285 there
                                      // are 251 bytes, the length of the expected name.
                                      std::fill(f.bytes().begin() + 34, f.bytes().end(), std::uint8_t{'N'});
                                      return f;
                                  },
                                  SearchRow{std::string(251, 'N'), "0.0.0.0", "00:1A:2B:3C:4D:FF", "?", {}}},
                      // A datagram of 18 bytes: the rest reads as zero.
                      CurrentCase{
                          "ShortDatagram",
                          [] { return ConfigFrame::FromDatagram(Hex("00000000 00000000 00000000 00000000 84 AB")); },
                          SearchRow{"", "0.0.0.0", "AB:00:00:00:00:00", "0", {}}},
                      CurrentCase{"OtherCode",
                                  [] {
                                      ConfigFrame f = Answer(9);
                                      f.setCommand(0x82);
                                      return f;
                                  },
                                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct LegacyCase {
    const char* name;
    std::function<ConfigFrame()> frame;
    std::optional<SearchRow> expected;
};

void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.name; }

class LegacyAnswer : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyAnswer, Row) { EXPECT_EQ(DecodeLegacySearchAnswer(GetParam().frame()), GetParam().expected); }

// Takes a view with an explicit length so that NULs inside the text are copied too. The text must
// not exceed the 255 payload bytes, since the copy has no limit of its own. The length byte stays
// 0, and the legacy rows decode all the same.
ConfigFrame LegacyWithPayload(std::string_view payload) {
    ConfigFrame f = Answer(0);
    std::copy(payload.begin(), payload.end(), f.payload().begin());
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Search, LegacyAnswer,
    ::testing::Values(
        LegacyCase{"Typical", [] { return LegacyWithPayload(std::string_view("10.0.0.5\0Old one\0", 18)); },
                   SearchRow{"Old one", "10.0.0.5", "00:1A:2B:3C:4D:FF", "1.0", {}}},
        // The IP text is shown exactly as received.
        LegacyCase{"IpTextNotChecked", [] { return LegacyWithPayload(std::string_view("not an ip\0X", 11)); },
                   SearchRow{"X", "not an ip", "00:1A:2B:3C:4D:FF", "1.0", {}}},
        LegacyCase{"Empty", [] { return Answer(0); }, SearchRow{"", "", "00:1A:2B:3C:4D:FF", "1.0", {}}},
        // IP text without a NUL runs to the frame's end; there is no name.
        LegacyCase{"IpTextFillsTheFrame", [] { return LegacyWithPayload(std::string(255, '9')); },
                   SearchRow{"", std::string(255, '9'), "00:1A:2B:3C:4D:FF", "1.0", {}}},
        // The IP text's NUL is the frame's last byte: the name starts past the frame.
        LegacyCase{"NulOnLastByte", [] { return LegacyWithPayload(std::string(254, '9')); },
                   SearchRow{"", std::string(254, '9'), "00:1A:2B:3C:4D:FF", "1.0", {}}},
        LegacyCase{"NameRunsToTheEnd",
                   [] { return LegacyWithPayload(std::string("1.2.3.4") + '\0' + std::string(247, 'n')); },
                   SearchRow{std::string(247, 'n'), "1.2.3.4", "00:1A:2B:3C:4D:FF", "1.0", {}}},
        LegacyCase{"OtherCode",
                   [] {
                       ConfigFrame f = Answer(0);
                       // 0x83 is the code of a reset reply, so no row may come out of it.
                       f.setCommand(0x83);
                       return f;
                   },
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchEncoders, CurrentAnswerDecodesBack) {
    // Six bytes that are not valid UTF-8 as a whole, to show that the name passes through both
    // directions unconverted. The length given below is 4 + 6 + 1 = 11, which puts the version
    // right behind the name's NUL.
    const std::string gbkName = "\xC4\xA3\xBF\xE9-1";
    const ConfigFrame f =
        EncodeCurrentSearchAnswer(kMac, {10, 1, 2, 3}, gbkName, 16, static_cast<std::uint8_t>(4 + gbkName.size() + 1));
    EXPECT_EQ(f.signature(), kCurrentSignature);
    EXPECT_EQ(DecodeCurrentSearchAnswer(f), (SearchRow{gbkName, "10.1.2.3", "00:1A:2B:3C:4D:FF", "16", {}}));

    // No version byte is written past the frame, and a long name is cut.
    const ConfigFrame g = EncodeCurrentSearchAnswer(kMac, {10, 1, 2, 3}, std::string(400, 'x'), 7, 255);
    const auto row = DecodeCurrentSearchAnswer(g);
    // Stops the test here if nothing was decoded, because the lines below dereference the row.
    ASSERT_TRUE(row);
    // The name has 251 bytes up to the frame's end and one goes to its NUL, so 250 of the 400
    // characters remain.
    EXPECT_EQ(row->name, std::string(250, 'x'));
    EXPECT_EQ(row->version, kUnknownVersionText);
}

TEST(SearchEncoders, LegacyAnswerDecodesBack) {
    const ConfigFrame f = EncodeLegacySearchAnswer(kMac, "192.168.0.9", "Old");
    EXPECT_EQ(f.signature(), kLegacySignature);
    // Both texts with their NULs: 11 + 1 for the address and 3 + 1 for "Old".
    EXPECT_EQ(f.length(), 16);
    EXPECT_EQ(DecodeLegacySearchAnswer(f), (SearchRow{"Old", "192.168.0.9", "00:1A:2B:3C:4D:FF", "1.0", {}}));

    // Over-long texts are cut so both NULs stay inside the frame.
    const ConfigFrame g = EncodeLegacySearchAnswer(kMac, std::string(300, '1'), "lost");
    const auto row = DecodeLegacySearchAnswer(g);
    ASSERT_TRUE(row);
    // Two of the 255 payload bytes are kept for the NULs, which leaves 253 for the address and
    // nothing for the name, so "lost" is dropped whole.
    EXPECT_EQ(row->ip, std::string(253, '1'));
    EXPECT_EQ(row->name, "");
    EXPECT_EQ(g.bytes()[kFrameSize - 1], 0);
}

// The marker must match exactly: neither a shorter text nor a trailing space counts. A current
// answer shows its version as a plain number such as "16", so it does not produce "1.0".
TEST(SearchRows, LegacyVersionMarker) {
    EXPECT_TRUE(IsLegacyVersion("1.0"));
    EXPECT_FALSE(IsLegacyVersion("1"));
    EXPECT_FALSE(IsLegacyVersion("1.0 "));
    EXPECT_EQ(FormatIpv4({0, 255, 10, 1}), "0.255.10.1");
}

}  // namespace
}  // namespace orb::proto
