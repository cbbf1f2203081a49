// Reply judges: the first failed test decides, in the order code, target MAC,
// host MAC (writes), then length (reads) or echoed payload (writes).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "protocol/frame.h"

namespace orb::proto {
namespace {

// Differs from kOther in the last byte alone, 0xFF against 0xFE, so a judge comparing fewer than
// six bytes would take one module for the other.
const Mac kTarget{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF};
const Mac kOther{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
const Mac kHost{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

using Mutate = std::function<void(ConfigFrame&)>;

// A reply that passes every test: the request's header with the reply code,
// and the request's payload echoed.
ConfigFrame GoodReply(const ConfigFrame& request, std::uint8_t code) {
    // The copy keeps signature, MACs, length and payload equal to the request, so the code is the
    // one difference a judge sees until a case changes more. The request itself stays untouched
    // for the comparison.
    ConfigFrame r = request;
    r.setCommand(code);
    return r;
}

// ---- read ------------------------------------------------------------------

struct ReadCase {
    const char* name;
    Generation generation;
    // Applied to a reply that would otherwise pass, so the change made here is what accounts for
    // the verdict. An empty lambda leaves the reply good.
    Mutate mutate;
    ReadVerdict expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failing case would show as a dump of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadJudge : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadJudge, Verdict) {
    const auto& c = GetParam();
    const ConfigFrame request = BuildReadRequest(c.generation, kTarget);
    ConfigFrame reply = GoodReply(request, 0x82);
    // Sets the record size that the generation's read reply must report, 204 or 55. This has to
    // come before the mutation, because cases such as CurrentGets55 set their own length, which
    // would otherwise be overwritten and the case would pass as Ok.
    reply.setLength(c.generation == Generation::Current ? 204 : 55);
    c.mutate(reply);
    EXPECT_EQ(JudgeReadReply(request, reply, c.generation), c.expected);
}

// SignatureWithoutItsNul overwrites byte 15, the last one before the code at byte 16, so the
// terminator counts as part of the signature. The closing lambda makes each name part of the
// test's name, so names must be unique and made of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadJudge,
    ::testing::Values(ReadCase{"CurrentOk", Generation::Current, [](ConfigFrame&) {}, ReadVerdict::Ok},
                      ReadCase{"LegacyOk", Generation::Legacy, [](ConfigFrame&) {}, ReadVerdict::Ok},
                      // The generation comes from the signature: an answer in another one
                      // is not believed, whatever its length says.
                      ReadCase{"ForeignSignature", Generation::Current,
                               [](ConfigFrame& r) { r.setSignature("anything"); }, ReadVerdict::OtherGeneration},
                      ReadCase{"LegacySignatureTo204Read", Generation::Current,
                               [](ConfigFrame& r) { r.setSignature(kLegacySignature); }, ReadVerdict::OtherGeneration},
                      ReadCase{"LegacySignatureAndLength55ToCurrentRead", Generation::Current,
                               [](ConfigFrame& r) {
                                   // Signature and length agree with each other here, as in a real
                                   // legacy reply, yet the verdict is still OtherGeneration
                                   // because the read was made for the current one.
                                   r.setSignature(kLegacySignature);
                                   r.setLength(55);
                               },
                               ReadVerdict::OtherGeneration},
                      ReadCase{"CurrentSignatureToLegacyRead", Generation::Legacy,
                               [](ConfigFrame& r) { r.setSignature(kCurrentSignature); }, ReadVerdict::OtherGeneration},
                      ReadCase{"SignatureWithoutItsNul", Generation::Current,
                               [](ConfigFrame& r) { r.bytes()[15] = 'X'; }, ReadVerdict::OtherGeneration},
                      ReadCase{"WrongCode", Generation::Current, [](ConfigFrame& r) { r.setCommand(0x84); },
                               ReadVerdict::NotMine},
                      ReadCase{"RequestEchoedUnmarked", Generation::Current, [](ConfigFrame& r) { r.setCommand(0x02); },
                               ReadVerdict::NotMine},
                      ReadCase{"OtherModule", Generation::Current, [](ConfigFrame& r) { r.setTargetMac(kOther); },
                               ReadVerdict::NotMine},
                      ReadCase{"CurrentGets55", Generation::Current, [](ConfigFrame& r) { r.setLength(55); },
                               ReadVerdict::WrongLength},
                      ReadCase{"LegacyGets204", Generation::Legacy, [](ConfigFrame& r) { r.setLength(204); },
                               ReadVerdict::WrongLength},
                      // The MAC test comes before the length test.
                      ReadCase{"OtherModuleWrongLength", Generation::Current,
                               [](ConfigFrame& r) {
                                   // Either change alone would fail the reply, with different
                                   // verdicts. Getting NotMine instead of WrongLength is what
                                   // proves the order of the two tests.
                                   r.setTargetMac(kOther);
                                   r.setLength(0);
                               },
                               ReadVerdict::NotMine}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- write -----------------------------------------------------------------

struct WriteCase {
    const char* name;
    Generation generation;
    // Kept as a raw number because BuildWriteRequest takes it so; the test casts it to Command for
    // ReplyCode.
    std::uint8_t command;
    Mutate mutate;
    WriteVerdict expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteJudge : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteJudge, Verdict) {
    const auto& c = GetParam();
    // The payload size follows the generation, and it sets how far the echo is compared: index 203
    // is the last byte that counts for the current one, index 54 for legacy.
    std::vector<std::uint8_t> payload(c.generation == Generation::Current ? 204 : 55);
    // XOR with the index gives each position its own value, since the index stays below 256: 0xA0
    // at 0, 0xA3 at 3, 0x6B at 203. An echo shifted by one byte could therefore not match by
    // chance.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    const ConfigFrame request = BuildWriteRequest(c.generation, c.command, kTarget, kHost, payload);
    // The good reply carries the code that belongs to this command, so the cases that set 0x81 or
    // 0x87 themselves show which other codes are accepted too.
    ConfigFrame reply = GoodReply(request, ReplyCode(static_cast<Command>(c.command)));
    c.mutate(reply);
    // Unlike the read judge, this one is given no generation; it gets the expected host MAC as an
    // argument instead.
    EXPECT_EQ(JudgeWriteReply(request, reply, kHost), c.expected);
}

// The echo cases flip a bit with XOR rather than assign a value, so the byte is sure to differ
// from the request's. They come in pairs around the limit: a change at 54 fails a legacy write,
// and one at 55 does not.
INSTANTIATE_TEST_SUITE_P(
    Replies, WriteJudge,
    ::testing::Values(
        WriteCase{"Ok", Generation::Current, 1, [](ConfigFrame&) {}, WriteVerdict::Ok},
        // Any write acknowledgement is taken for any write command.
        WriteCase{"Ack81ForBasic", Generation::Current, 5, [](ConfigFrame& r) { r.setCommand(0x81); },
                  WriteVerdict::Ok},
        WriteCase{"Ack87ForAll", Generation::Current, 1, [](ConfigFrame& r) { r.setCommand(0x87); }, WriteVerdict::Ok},
        WriteCase{"ReadCode", Generation::Current, 1, [](ConfigFrame& r) { r.setCommand(0x82); },
                  WriteVerdict::NotMine},
        WriteCase{"Code88", Generation::Current, 1, [](ConfigFrame& r) { r.setCommand(0x88); }, WriteVerdict::NotMine},
        WriteCase{"OtherModule", Generation::Current, 1, [](ConfigFrame& r) { r.setTargetMac(kOther); },
                  WriteVerdict::NotMine},
        WriteCase{"OtherHost", Generation::Current, 1, [](ConfigFrame& r) { r.setHostMac(kOther); },
                  WriteVerdict::NotMine},
        WriteCase{"EchoLastByteDiffers", Generation::Current, 6, [](ConfigFrame& r) { r.payload()[203] ^= 1; },
                  WriteVerdict::EchoMismatch},
        WriteCase{"EchoFirstByteDiffers", Generation::Current, 7, [](ConfigFrame& r) { r.payload()[0] ^= 1; },
                  WriteVerdict::EchoMismatch},
        // Only the request's length counts: bytes past it and the reply's
        // own length byte are not compared.
        WriteCase{"BytePastEchoIgnored", Generation::Current, 1, [](ConfigFrame& r) { r.payload()[204] = 9; },
                  WriteVerdict::Ok},
        WriteCase{"ReplyLengthIgnored", Generation::Current, 1, [](ConfigFrame& r) { r.setLength(0); },
                  WriteVerdict::Ok},
        WriteCase{"LegacyOk", Generation::Legacy, 1, [](ConfigFrame&) {}, WriteVerdict::Ok},
        WriteCase{"LegacyEchoLastByteDiffers", Generation::Legacy, 1, [](ConfigFrame& r) { r.payload()[54] ^= 1; },
                  WriteVerdict::EchoMismatch},
        WriteCase{"LegacyByte55Ignored", Generation::Legacy, 1, [](ConfigFrame& r) { r.payload()[55] = 1; },
                  WriteVerdict::Ok},
        // Host MAC before echo.
        WriteCase{"OtherHostAndBadEcho", Generation::Current, 1,
                  [](ConfigFrame& r) {
                      // With both faults present, NotMine rather than EchoMismatch shows that the
                      // MAC decides first. Payload byte 3 goes from 0xA3 to 0xA2.
                      r.setHostMac(kOther);
                      r.payload()[3] ^= 1;
                  },
                  WriteVerdict::NotMine}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reset and search ------------------------------------------------------

TEST(ResetJudge, CodeAndMacOnly) {
    // The same reply is changed step by step below, so each expectation also carries the earlier
    // changes. The order matters: the Ok verdicts must come before the MAC is spoiled.
    const ConfigFrame request = BuildResetRequest(kTarget);
    ConfigFrame reply = GoodReply(request, 0x83);
    EXPECT_EQ(JudgeResetReply(request, reply), ResetVerdict::Ok);

    // A foreign signature and an arbitrary length leave the verdict at Ok, where the read judge
    // would reject both.
    reply.setSignature("ORB_TALLIX_COMM");
    reply.setLength(77);
    EXPECT_EQ(JudgeResetReply(request, reply), ResetVerdict::Ok);

    reply.setTargetMac(kOther);
    EXPECT_EQ(JudgeResetReply(request, reply), ResetVerdict::NotOurs);
    // Starts from a fresh reply, so the target MAC is right again and the code 0x82 is the only
    // fault.
    EXPECT_EQ(JudgeResetReply(request, GoodReply(request, 0x82)), ResetVerdict::NotOurs);
}

TEST(SearchAnswerCode, Only0x84) {
    ConfigFrame f;
    // The counter is an int so that it can reach 256 and end the loop; an 8-bit counter would wrap
    // from 255 to 0 and run forever.
    for (int c = 0; c < 256; ++c) {
        f.setCommand(static_cast<std::uint8_t>(c));
        EXPECT_EQ(IsSearchAnswer(f), c == 0x84) << c;
    }
}

}  // namespace
}  // namespace orb::proto
