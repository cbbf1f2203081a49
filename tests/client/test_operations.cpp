// Read, write and reset of one module through the operations library: the
// main paths and every way they fail, as values.
#include <string>

#include "client_fixture.h"
#include "support/socket_errors.h"

namespace orb::test {
namespace {

using orb::ErrorKind;
using proto::Generation;

enum class Op { ReadCurrent, ReadLegacy, WriteAll, WritePort2, WriteLegacy, Reset };
enum class Target { Present, Absent };

struct OpCase {
    const char* name;
    Op op;
    Target target;
    sim::Behaviour behaviour;
    bool ok;
    ErrorKind error;    // when !ok
    std::uint8_t code;  // when ok: the acknowledgement (writes, reset)
};

sim::Behaviour With(void (*set)(sim::Behaviour&)) {
    sim::Behaviour b;
    set(b);
    return b;
}

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

class Operations : public SessionTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(Operations, GiveAValueOrSayWhy) {
    const OpCase& c = GetParam();
    Start(c.behaviour);
    const bool legacy = c.op == Op::ReadLegacy || c.op == Op::WriteLegacy;
    const sim::SimModule& module = legacy ? Legacy() : Current();
    const proto::Mac target = c.target == Target::Present ? module.mac : proto::Mac{0x02, 9, 9, 9, 9, 9};
    const Generation g = legacy ? Generation::Legacy : Generation::Current;

    switch (c.op) {
        case Op::ReadCurrent:
        case Op::ReadLegacy: {
            const auto r = session_->Read(g, target);
            ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message);
            if (!c.ok) {
                EXPECT_EQ(r.error().kind, c.error);
                break;
            }
            EXPECT_EQ(r->generation(), g);
            const auto bytes = r->bytes();
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), module.configBytes());
            break;
        }
        case Op::WriteAll:
        case Op::WritePort2:
        case Op::WriteLegacy: {
            proto::ModuleConfig config;
            if (legacy) {
                proto::LegacyConfig rec = module.legacy;
                rec.setModuleName("Renamed");
                config = rec;
            } else {
                proto::DeviceConfig block = module.config;
                block.setModuleName("Renamed");
                block.port(0).setDestPort(4242);
                config = block;
            }
            const std::uint8_t command = c.op == Op::WritePort2 ? 7 : 1;
            const auto r = session_->Write(config, command, target);
            ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message);
            if (!c.ok) {
                EXPECT_EQ(r.error().kind, c.error);
                break;
            }
            EXPECT_EQ(*r, c.code);
            const sim::SimModule stored = Stored(target);
            if (legacy) {
                EXPECT_EQ(stored.legacy.moduleName(), "Renamed");
            } else if (c.op == Op::WriteAll) {
                EXPECT_EQ(stored.config.moduleName(), "Renamed");
            } else if (c.op == Op::WritePort2) {
                EXPECT_EQ(stored.config.port(0).destPort(), 4242);
            }
            break;
        }
        case Op::Reset: {
            const auto r = session_->Reset(target);
            ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message);
            if (c.ok) {
                EXPECT_EQ(*r, c.code);
            } else {
                EXPECT_EQ(r.error().kind, c.error);
            }
            break;
        }
    }
}

const sim::Behaviour kPlain{};
const sim::Behaviour kForeignFirst = With([](sim::Behaviour& b) { b.foreignFirst = true; });
const sim::Behaviour kWrongLength = With([](sim::Behaviour& b) { b.wrongLength = true; });
const sim::Behaviour kBadEcho = With([](sim::Behaviour& b) { b.badEcho = true; });
const sim::Behaviour kJunk = With([](sim::Behaviour& b) { b.junkCount = 3; });

INSTANTIATE_TEST_SUITE_P(
    Client, Operations,
    ::testing::Values(
        OpCase{"ReadCurrent", Op::ReadCurrent, Target::Present, kPlain, true, {}, 0},
        OpCase{"ReadLegacy", Op::ReadLegacy, Target::Present, kPlain, true, {}, 0},
        // Another module's frame first, junk first: judged, dropped, the answer still counts.
        OpCase{"ReadAfterAnotherModulesFrame", Op::ReadCurrent, Target::Present, kForeignFirst, true, {}, 0},
        OpCase{"ReadAfterJunk", Op::ReadLegacy, Target::Present, kJunk, true, {}, 0},
        OpCase{"ReadWrongLength", Op::ReadCurrent, Target::Present, kWrongLength, false, ErrorKind::WrongLength, 0},
        OpCase{"ReadLegacyWrongLength", Op::ReadLegacy, Target::Present, kWrongLength, false, ErrorKind::WrongLength,
               0},
        OpCase{"ReadSilence", Op::ReadCurrent, Target::Absent, kPlain, false, ErrorKind::NoAnswer, 0},
        OpCase{"WriteAll", Op::WriteAll, Target::Present, kPlain, true, {}, 0x81},
        OpCase{"WritePort2", Op::WritePort2, Target::Present, kPlain, true, {}, 0x87},
        OpCase{"WriteLegacy", Op::WriteLegacy, Target::Present, kPlain, true, {}, 0x81},
        OpCase{"WriteAfterAnotherModulesFrame", Op::WriteAll, Target::Present, kForeignFirst, true, {}, 0x81},
        OpCase{"WriteBadEcho", Op::WriteAll, Target::Present, kBadEcho, false, ErrorKind::EchoMismatch, 0},
        OpCase{"WriteSilence", Op::WriteAll, Target::Absent, kPlain, false, ErrorKind::NoAnswer, 0},
        OpCase{"Reset", Op::Reset, Target::Present, kPlain, true, {}, 0x83},
        // The first frame decides a reset: another module's frame ends it unacknowledged.
        OpCase{"ResetAfterAnotherModulesFrame", Op::Reset, Target::Present, kForeignFirst, false,
               ErrorKind::NotAcknowledged, 0},
        OpCase{"ResetSilence", Op::Reset, Target::Absent, kPlain, false, ErrorKind::NoAnswer, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- socket errors --------------------------------------------------------------

TEST_F(SessionTest, AnAddressThatIsNotOursIsABindErrorAndNothingIsSent) {
    if (test_support::BindsForeignAddresses()) GTEST_SKIP() << "Wine accepts a bind to a foreign address";
    Start();
    net::Adapter foreign = LoopbackAdapter();
    foreign.ipv4 = "192.0.2.1";  // documentation range: never one of ours
    client::Session session(foreign, LoopbackOptions(server_->Port()));
    const auto r = session.Read(Generation::Current, Current().mac);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Socket);
    const int notOurs = test_support::kErrAddrNotAvail;
    EXPECT_EQ(r.error().sysError, notOurs);
    EXPECT_EQ(r.error().message, "bind error : " + std::to_string(notOurs));
    EXPECT_EQ(server_->RequestsSeen(), 0u);
}

TEST_F(SessionTest, ASendErrorEndsTheOperationWithItsMessage) {
    Start();
    client::Session session(LoopbackAdapter(), LoopbackOptions(0));  // port 0: sendto refuses
    const int invalid = test_support::kErrInvalid;
    const auto r = session.Reset(Current().mac);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "sendto error : " + std::to_string(invalid));
    // A search reports it too, and still runs its second pass.
    const client::SearchResult s = session.Search();
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->sysError, invalid);
}

TEST_F(SessionTest, StopEndsTheRunningOperationAndTheNextOnes) {
    Start();
    session_->Stop();  // before: the wake is already there when the wait begins
    const auto r = session_->Read(Generation::Current, proto::Mac{0x02, 9, 9, 9, 9, 9});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Stopped);
}

}  // namespace
}  // namespace orb::test

namespace orb::test {
namespace {

// A MAC typed by a person says nothing of the generation: both read requests
// go out together, and the answer tells.
TEST_F(SessionTest, ReadAnyTellsTheGenerationFromTheAnswer) {
    sim::Behaviour b;
    b.foreignFirst = true;  // another module's frame first changes nothing
    Start(b);
    for (const sim::SimModule* m : {&Current(), &Legacy()}) {
        const auto r = session_->ReadAny(m->mac);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->generation(), m->generation);
        const auto bytes = r->bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), m->configBytes());
    }
    const auto absent = session_->ReadAny(proto::Mac{0x02, 9, 9, 9, 9, 9});
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().kind, orb::ErrorKind::NoAnswer);
}

// The generation comes from the answers' signatures, never from a length.
TEST_F(SessionTest, ReadAnyBelievesOnlyAnAnswerInItsRequestsSignature) {
    struct Case {
        const char* name;
        bool anySignature;
        sim::ReplySignature signature;
        bool wrongLength;
        ErrorKind expected;
        bool currentReadFails;  // Read with the current signature alone
    };
    const Case cases[] = {
        // Answers both requests, each in its request's signature: which generation is it?
        {"both generations", true, sim::ReplySignature::Request, false, ErrorKind::TwoGenerations, false},
        {"both generations, length 55", true, sim::ReplySignature::Request, true, ErrorKind::TwoGenerations, true},
        // Answers both in its own signature with length 55: a wrong length, not a legacy module.
        {"own signature, length 55", true, sim::ReplySignature::Own, true, ErrorKind::WrongLength, true},
        // A 204-byte block in the legacy signature answers no request rightly.
        {"the other signature", false, sim::ReplySignature::Other, false, ErrorKind::WrongLength, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Behaviour b;
        b.anySignature = c.anySignature;
        b.replySignature = c.signature;
        b.wrongLength = c.wrongLength;
        Start(b, 1, 0);
        const auto r = session_->ReadAny(Current().mac);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.expected) << r.error().message;
        const auto one = session_->Read(Generation::Current, Current().mac);
        EXPECT_EQ(!one.ok(), c.currentReadFails);  // the judge of the window and of batches
    }
}

}  // namespace
}  // namespace orb::test
