// Requests byte for byte, and how a received datagram becomes a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hex.h"
#include "protocol/frame.h"

namespace orb::proto {
namespace {

using test::Hex;
using test::Slice;

// Checks the frames that the request builders produce against headers written out as hex, then how
// received bytes are padded, cut and accepted as frames. Two parameterized suites cover requests
// without and with a payload. Both compare the 30 header bytes exactly and require zeros wherever
// no payload was placed. The later tests work on frames directly, damaging a signature, a length
// or a datagram size to find the limits. These two addresses and the two signatures below are
// shared by the expected headers.
const Mac kTarget{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF};
// Differs from kTarget in all but its length, so a builder that swapped the two address fields
// would fail.
const Mac kHost{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

const std::vector<std::uint8_t> kCurrentSig =
    Hex("56 51 35 35 38 30 5F 43 46 47 5F 46 4C 41 47 00");                                           // VQ5580_CFG_FLAG
const std::vector<std::uint8_t> kLegacySig = Hex("4F 52 42 5F 54 41 4C 4C 49 58 5F 43 4F 4D 4D 00");  // ORB_TALLIX_COMM

// Covers from up to but not including to; an empty range counts as zero. Both ends must lie within
// the frame.
bool AllZero(const ConfigFrame& f, std::size_t from, std::size_t to) {
    return std::all_of(f.bytes().begin() + from, f.bytes().begin() + to, [](auto b) { return b == 0; });
}

// One row per request kind: the expected header bytes 0..29; everything
// after the header must be zero (no payload).
struct HeaderCase {
    const char* name;
    ConfigFrame frame;
    std::vector<std::uint8_t> header;  // 30 bytes
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class RequestHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RequestHeader, IsExactAndPayloadIsZero) {
    const auto& c = GetParam();
    // Guards the table itself: 16 signature bytes, 1 command, 6 + 6 address bytes and 1 length
    // byte make 30, so a mistyped row stops here.
    ASSERT_EQ(c.header.size(), kPayloadOffset);
    EXPECT_EQ(Slice(c.frame.bytes(), 0, kPayloadOffset), c.header);
    EXPECT_TRUE(AllZero(c.frame, kPayloadOffset, kFrameSize));
}

// rest supplies the 14 bytes after the signature: command, target MAC, host MAC and length. The
// spaces in it only separate these fields.
std::vector<std::uint8_t> Header(const std::vector<std::uint8_t>& sig, const char* rest) {
    auto h = sig;
    auto tail = Hex(rest);
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestHeader,
                         ::testing::Values(
                             // Search: signature, command 4, then 268 zero bytes.
                             HeaderCase{"SearchCurrent", BuildSearchRequest(Generation::Current),
                                        Header(kCurrentSig, "04 000000000000 000000000000 00")},
                             HeaderCase{"SearchLegacy", BuildSearchRequest(Generation::Legacy),
                                        Header(kLegacySig, "04 000000000000 000000000000 00")},
                             // Read: target MAC, zero host MAC, length 0.
                             HeaderCase{"ReadCurrent", BuildReadRequest(Generation::Current, kTarget),
                                        Header(kCurrentSig, "02 001A2B3C4DFF 000000000000 00")},
                             HeaderCase{"ReadLegacy", BuildReadRequest(Generation::Legacy, kTarget),
                                        Header(kLegacySig, "02 001A2B3C4DFF 000000000000 00")},
                             // Reset always goes out with the current signature.
                             HeaderCase{"Reset", BuildResetRequest(kTarget),
                                        Header(kCurrentSig, "03 001A2B3C4DFF 000000000000 00")}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    Generation generation;
    std::uint8_t command;
    std::size_t payloadSize;
    std::vector<std::uint8_t> header;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteRequest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteRequest, CarriesHostMacLengthAndPayload) {
    const auto& c = GetParam();
    std::vector<std::uint8_t> payload(c.payloadSize);
    // Gives 1, 8, 15 and so on, modulo 256. As 7 is odd, no value repeats within 256 bytes, so a
    // shifted or reordered payload cannot match by chance.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const ConfigFrame f = BuildWriteRequest(c.generation, c.command, kTarget, kHost, payload);
    EXPECT_EQ(Slice(f.bytes(), 0, kPayloadOffset), c.header);
    EXPECT_EQ(Slice(f.bytes(), kPayloadOffset, c.payloadSize), payload);
    // The rest of the frame must be zero: from byte 234 for a 204-byte block, and from byte 85 for
    // a 55-byte record.
    EXPECT_TRUE(AllZero(f, kPayloadOffset + c.payloadSize, kFrameSize));
}

// The last header byte is the payload size: 204 is CC. The four current rows differ only in the
// command byte.
INSTANTIATE_TEST_SUITE_P(
    Requests, WriteRequest,
    ::testing::Values(
        WriteCase{"AllCurrent", Generation::Current, 1, 204, Header(kCurrentSig, "01 001A2B3C4DFF 021122334455 CC")},
        WriteCase{"BasicCurrent", Generation::Current, 5, 204, Header(kCurrentSig, "05 001A2B3C4DFF 021122334455 CC")},
        WriteCase{"PortIndex1", Generation::Current, 6, 204, Header(kCurrentSig, "06 001A2B3C4DFF 021122334455 CC")},
        WriteCase{"PortIndex0", Generation::Current, 7, 204, Header(kCurrentSig, "07 001A2B3C4DFF 021122334455 CC")},
        // The legacy length byte is 0x37, the character '7'.
        WriteCase{"AllLegacy", Generation::Legacy, 1, 55, Header(kLegacySig, "01 001A2B3C4DFF 021122334455 37")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteRequestLimits, OversizedPayloadIsCutToThePayloadArea) {
    std::vector<std::uint8_t> payload(300, 0xAB);
    const ConfigFrame f = BuildWriteRequest(Generation::Current, 1, kTarget, kHost, payload);
    // The length must name the 255 bytes kept. Storing 300 in one byte would instead wrap to 44.
    EXPECT_EQ(f.length(), 255);
    EXPECT_TRUE(std::all_of(f.payload().begin(), f.payload().end(), [](auto b) { return b == 0xAB; }));
}

TEST(CommandCodes, WritesAreOneFiveSixSeven) {
    // The counter is an int because a std::uint8_t could never reach 256 and the loop would not
    // end.
    for (int c = 0; c < 256; ++c) {
        const bool write = c == 1 || c == 5 || c == 6 || c == 7;
        EXPECT_EQ(IsWriteCommand(static_cast<std::uint8_t>(c)), write) << c;
    }
    // A reply carries the command with its top bit set: 5 becomes 0x85.
    EXPECT_EQ(ReplyCode(Command::WriteBasic), 0x85);
}

TEST(Datagram, ShortIsZeroPaddedAndLongIsCut) {
    const auto shortGram = Hex("41 42 43 44");
    const ConfigFrame s = ConfigFrame::FromDatagram(shortGram);
    EXPECT_EQ(Slice(s.bytes(), 0, 4), shortGram);
    EXPECT_TRUE(AllZero(s, 4, kFrameSize));

    std::vector<std::uint8_t> longGram(400);
    // Values wrap after 255, but neighbouring bytes still differ, so a copy starting at the wrong
    // place would be noticed.
    for (std::size_t i = 0; i < longGram.size(); ++i) longGram[i] = static_cast<std::uint8_t>(i);
    const ConfigFrame l = ConfigFrame::FromDatagram(longGram);
    EXPECT_EQ(Slice(l.bytes(), 0, kFrameSize), Slice(longGram, 0, kFrameSize));

    // An empty datagram is the extreme case of padding: the whole frame is zero.
    EXPECT_TRUE(ConfigFrame::FromDatagram({}).isAllZero());
}

TEST(Signature, ReadsToNulAndNeverPastSixteenBytes) {
    ConfigFrame f;
    // Fills the 16 signature bytes and the 4 after them, leaving no NUL to stop at, so the reader
    // must end by its own limit.
    std::fill_n(f.bytes().begin(), 20, std::uint8_t{'X'});
    EXPECT_EQ(f.signature(), std::string(16, 'X'));

    f.setSignature("a much longer text than sixteen");
    EXPECT_EQ(f.signature(), "a much longer t");  // 15 bytes and the NUL
    EXPECT_EQ(f.bytes()[15], 0);
    EXPECT_EQ(f.bytes()[16], 'X');  // the command byte is not touched

    EXPECT_EQ(BuildSearchRequest(Generation::Legacy).signature(), kLegacySignature);
}

// Whether a datagram is a frame at all: junk of any size never reaches a judge.
TEST(Datagram, OnlyWholeFramesOfAKnownSignatureAreFrames) {
    struct Case {
        const char* name;
        std::string_view signature;
        // The payload size the header claims, set independently of datagram, the number of bytes
        // that arrived.
        std::uint8_t length;
        std::size_t datagram;
        bool truncated, frame;
    };
    // A datagram must hold the 30 header bytes plus the claimed length. A claim of 25 needs 55, so
    // 56 bytes pass, while a claim of 204 needs 234, so 40 bytes fail.
    const Case cases[] = {
        {"current, whole", kCurrentSignature, 204, kFrameSize, false, true},
        {"legacy, whole", kLegacySignature, 55, kFrameSize, false, true},
        {"short but holding what it claims", kCurrentSignature, 25, 56, false, true},
        {"header only, length 0", kCurrentSignature, 0, kPayloadOffset, false, true},
        {"shorter than its length claims", kCurrentSignature, 204, 40, false, false},
        {"shorter than the header", kCurrentSignature, 0, kPayloadOffset - 1, false, false},
        {"longer than a frame", kCurrentSignature, 204, kFrameSize + 1, false, false},
        {"cut by the receive", kCurrentSignature, 204, kFrameSize, true, false},
        {"foreign signature", "SOMETHING_ELSE", 204, kFrameSize, false, false},
        {"empty signature", "", 0, kFrameSize, false, false},
    };
    for (const Case& c : cases) {
        ConfigFrame f;
        f.setSignature(c.signature);
        f.setCommand(0x82);
        f.setLength(c.length);
        // The frame object has a fixed size whatever arrived, so the received size and the
        // truncation flag have to be passed beside it.
        EXPECT_EQ(IsFrameDatagram(f, c.datagram, c.truncated), c.frame) << c.name;
    }
    ConfigFrame f;
    f.setSignature(kLegacySignature);
    EXPECT_EQ(GenerationOfSignature(f.bytes()), Generation::Legacy);
    // Overwrites the last of the 16 signature bytes, while the 15 visible characters still match.
    f.bytes()[15] = 'M';  // the NUL belongs to the signature
    EXPECT_FALSE(GenerationOfSignature(f.bytes()));
    // Ten bytes cannot hold a whole signature, so the result must be empty.
    EXPECT_FALSE(GenerationOfSignature(std::span<const std::uint8_t>(f.bytes().data(), 10)));
}

}  // namespace
}  // namespace orb::proto
