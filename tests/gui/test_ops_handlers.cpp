// The write and reset reply handlers on frames a simulator would not send:
// another host MAC, an acknowledgement code other than the command's, an
// echo that differs only beyond a legacy record.
#include "ops/reply_handlers.h"
#include "test_ops_fixture.h"

namespace orb::test {
namespace {

using proto::ConfigFrame;
using proto::Generation;

const proto::Mac kModule{0x02, 0x10, 0x20, 0x30, 0x40, 0x50};

// Copies the request and changes just the command code, so the reply echoes the MACs, length and
// payload. In the table a matching code is the request's command plus 0x80: 1 gives 0x81, 6 gives
// 0x86. Each case starts from this echo, so whatever it alters afterwards is what gets judged.
ConfigFrame Ack(const ConfigFrame& request, std::uint8_t code) {
    ConfigFrame f = request;
    f.setCommand(code);
    return f;
}

struct WriteReplyCase {
    const char* name;
    Generation generation;
    std::uint8_t command;
    ConfigFrame (*reply)(const ConfigFrame& request);
    // In the table 1 goes with an empty status, so the frame passes without a word; -1 goes with
    // the failure text and 0 with a success text.
    int result;
    const char* status;  // after the handler's queued work ran
};
void PrintTo(const WriteReplyCase& c, std::ostream* os) { *os << c.name; }

// Builds 204 bytes for a current module and 55 for a legacy one. The step of 7 has no factor in
// common with 256, so no value repeats within either length and a shifted echo cannot match by
// chance.
std::vector<std::uint8_t> Payload(Generation g) {
    std::vector<std::uint8_t> p(g == Generation::Current ? 204 : 55);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return p;
}

const WriteReplyCase kWriteReplies[] = {
    {"ReadAnswerIsNotMine", Generation::Current, 1, [](const ConfigFrame& r) { return Ack(r, 0x82); }, 1, ""},
    {"OtherModule", Generation::Current, 1,
     [](const ConfigFrame& r) {
         ConfigFrame f = Ack(r, 0x81);
         f.setTargetMac({0x02, 0x10, 0x20, 0x30, 0x40, 0x51});
         return f;
     },
     1, ""},
    {"OtherHost", Generation::Current, 1,
     [](const ConfigFrame& r) {
         ConfigFrame f = Ack(r, 0x81);
         f.setHostMac({0x02, 0, 0, 0, 0, 9});
         return f;
     },
     1, ""},
    {"LastEchoedByteDiffers", Generation::Current, 6,
     [](const ConfigFrame& r) {
         ConfigFrame f = Ack(r, 0x86);
         // Index 203 is the last of the 204 bytes, so a comparison that stopped one byte short
         // would take this for a success.
         f.payload()[203] ^= 1;
         return f;
     },
     -1, "Get Config Failed"},
    {"BasicAckToWriteAll", Generation::Current, 1, [](const ConfigFrame& r) { return Ack(r, 0x85); }, 0,
     "Basic Setting success,rebooting,please opearate later!"},
    {"Port2AckToPort1Write", Generation::Current, 6, [](const ConfigFrame& r) { return Ack(r, 0x87); }, 0,
     "Port 2 Config Success!"},
    {"LegacyJudgedOn55Bytes", Generation::Legacy, 1,
     [](const ConfigFrame& r) {
         ConfigFrame f = Ack(r, 0x81);
         // The record fills indexes 0 to 54, so 55 is the first byte outside it. Neither this byte
         // nor the zeroed length may turn the success into a failure.
         f.payload()[55] = 0xEE;
         f.setLength(0);
         return f;
     },
     0, "Config Success,device is rebooting,please operate later!"},
};

class OpsWriteReply : public OpsFixture, public ::testing::WithParamInterface<WriteReplyCase> {};

TEST_P(OpsWriteReply, JudgesTheAcknowledgement) {
    const WriteReplyCase& c = GetParam();
    Open({});
    const std::vector<std::uint8_t> payload = Payload(c.generation);
    const ConfigFrame request = proto::BuildWriteRequest(c.generation, c.command, kModule, kOpsHostMac, payload);
    EXPECT_EQ(app::OnWriteReply(dlg(), request, kOpsHostMac, c.reply(request)), c.result);
    QCoreApplication::sendPostedEvents(dlg_.get(), 0);
    EXPECT_EQ(Status(), StatusOf(c.status));
}

INSTANTIATE_TEST_SUITE_P(Replies, OpsWriteReply, ::testing::ValuesIn(kWriteReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpsFixture, ResetReplyDecidesOnTheFirstFrame) {
    Open({});
    const ConfigFrame request = proto::BuildResetRequest(kModule);
    ConfigFrame other = Ack(request, 0x83);
    other.setTargetMac({0x02, 0x10, 0x20, 0x30, 0x40, 0x51});
    EXPECT_EQ(app::OnResetReply(dlg(), request, Ack(request, 0x84)), -1) << "a late search answer";
    // Another module's frame gives -1 here, while the write handler returns 1 for the same
    // mismatch.
    EXPECT_EQ(app::OnResetReply(dlg(), request, other), -1);
    QCoreApplication::sendPostedEvents(dlg_.get(), 0);
    EXPECT_EQ(Status(), StatusOf(""));
    EXPECT_EQ(app::OnResetReply(dlg(), request, Ack(request, 0x83)), 0);
    QCoreApplication::sendPostedEvents(dlg_.get(), 0);
    EXPECT_EQ(Status(), StatusOf("Reset Success"));
}

}  // namespace
}  // namespace orb::test
