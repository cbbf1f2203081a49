// The simulated modules, request in and replies out: who answers what, what
// a write stores, the reboot silence, and every fault the options switch on.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/frame.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"
#include "sim/simulator.h"

namespace orb::test {
namespace {

using proto::Command;
using proto::ConfigFrame;
using proto::Generation;
using sim::Millis;

// Drives the Simulator without sockets: a request frame and a time go into Handle, and the replies
// that come back are decoded with the protocol's own functions. Time is a plain argument, so the
// silence after a reboot is tested by naming a later millisecond rather than by waiting. The
// fixture keeps references to modules inside the simulator, and a test can therefore see what a
// write stored right after sending it. Faults are switched on through a Behaviour, with rates of 0
// or 1 where the outcome has to be certain.
ConfigFrame FrameOf(const sim::Reply& r) { return ConfigFrame::FromDatagram(r.datagram); }

class SimulatorTest : public ::testing::Test {
protected:
    // Two current modules, then one legacy module.
    sim::Simulator sim_{sim::MakeModules(3, 2, 1)};
    // A reference into sim_, not a copy, so it shows the module's state after each request. sim_
    // has to be declared first, since members are initialised in that order.
    const sim::SimModule& current_ = sim_.modules()[0];
    const sim::SimModule& legacy_ = sim_.modules()[2];
    // The requester's address, which a write's acknowledgement has to carry back.
    const proto::Mac host_{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

    // Tests that never pass a time do everything at millisecond 0, so a module that reboots would
    // stay silent for the rest of such a test.
    std::vector<sim::Reply> Send(const ConfigFrame& request, Millis now = Millis(0)) {
        return sim_.Handle(request, now);
    }
    ConfigFrame WriteOf(const sim::SimModule& m, std::uint8_t command, std::uint8_t fill) {
        std::vector<std::uint8_t> payload = m.configBytes();
        // Every byte gets its own value, wrapping at 256: with fill 0x40, byte 5 is 0x45. A part
        // stored at the wrong offset therefore does not match.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(fill + i);
        return proto::BuildWriteRequest(m.generation, command, m.mac, host_, payload);
    }
};

// ---- who answers -------------------------------------------------------

struct WhoCase {
    const char* name;
    int request;  // 0 current search, 1 legacy search, 2 unknown signature, 3 read of a MAC nobody has
    // How many modules have to answer, out of the fixture's two current ones and one legacy one.
    std::size_t replies;
};

class WhoAnswers : public SimulatorTest, public ::testing::WithParamInterface<WhoCase> {};

TEST_P(WhoAnswers, OnlyModulesOfTheRequestsGenerationAndAddress) {
    ConfigFrame request;
    switch (GetParam().request) {
        case 0: request = proto::BuildSearchRequest(Generation::Current); break;
        case 1: request = proto::BuildSearchRequest(Generation::Legacy); break;
        case 2:
            request = proto::BuildSearchRequest(Generation::Current);
            // Only the signature differs from a valid search, so the silence can have no other
            // cause.
            request.setSignature("SOMETHING_ELSE");
            break;
        default: request = proto::BuildReadRequest(Generation::Current, {1, 2, 3, 4, 5, 6}); break;
    }
    EXPECT_EQ(Send(request).size(), GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(Simulator, WhoAnswers,
                         ::testing::Values(WhoCase{"CurrentSearch", 0, 2}, WhoCase{"LegacySearch", 1, 1},
                                           WhoCase{"UnknownSignature", 2, 0}, WhoCase{"UnknownMac", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, SearchAnswersDecodeToTheModulesRows) {
    auto current = Send(proto::BuildSearchRequest(Generation::Current));
    ASSERT_EQ(current.size(), 2u);
    for (std::size_t i = 0; i < current.size(); ++i) {
        const auto row = proto::DecodeCurrentSearchAnswer(FrameOf(current[i]));
        ASSERT_TRUE(row);
        // Answers come in the order of the modules, and the index serves for both lists.
        const sim::SimModule& m = sim_.modules()[i];
        EXPECT_EQ(row->mac, proto::FormatMac(m.mac));
        EXPECT_EQ(row->name, m.name());
        EXPECT_EQ(row->ip, proto::FormatIpv4(m.ip()));
        EXPECT_EQ(row->version, std::to_string(m.version));
    }
    auto legacy = Send(proto::BuildSearchRequest(Generation::Legacy));
    ASSERT_EQ(legacy.size(), 1u);
    const auto row = proto::DecodeLegacySearchAnswer(FrameOf(legacy[0]));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mac, proto::FormatMac(legacy_.mac));
    EXPECT_EQ(row->name, legacy_.name());
    // Compared with a fixed text and not with the module's version field, as is done for current
    // modules above.
    EXPECT_EQ(row->version, "1.0");
}

TEST_F(SimulatorTest, SearchLengthPlacesTheVersionByte) {
    // Changed in the simulator itself before the search, because the answer is built from the
    // module's present fields.
    sim_.modules()[0].searchLength = 5;
    sim_.modules()[0].version = 16;
    auto replies = Send(proto::BuildSearchRequest(Generation::Current));
    const ConfigFrame f = FrameOf(replies[0]);
    EXPECT_EQ(f.length(), 5);
    EXPECT_EQ(f.bytes()[35], 16);
}

// ---- read ------------------------------------------------------------------

TEST_F(SimulatorTest, ReadReturnsTheWholeConfigurationOfEachGeneration) {
    for (const sim::SimModule* m : {&current_, &legacy_}) {
        auto replies = Send(proto::BuildReadRequest(m->generation, m->mac));
        ASSERT_EQ(replies.size(), 1u);
        const ConfigFrame f = FrameOf(replies[0]);
        EXPECT_EQ(f.command(), proto::ReplyCode(Command::Read));
        EXPECT_EQ(f.targetMac(), m->mac);
        const std::vector<std::uint8_t> config = m->configBytes();
        EXPECT_EQ(f.length(), config.size());
        // Compares just as many bytes as the configuration has, 204 or 55, and leaves out whatever
        // the payload holds beyond them.
        EXPECT_TRUE(std::equal(config.begin(), config.end(), f.payload().begin()));
        EXPECT_EQ(f.signature(), proto::SignatureOf(m->generation));
    }
}

// ---- writes ----------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::uint8_t command;
    // A half-open range: storedFrom is the first byte that changes, and storedTo is the first one
    // after it that does not.
    std::size_t storedFrom, storedTo;  // bytes of the block that change
    bool reboots;
};

class CurrentWrites : public SimulatorTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CurrentWrites, StoreTheirPartEchoAndRebootAfterFullOrBasic) {
    const WriteCase& c = GetParam();
    // A copy, since current_ itself will show the new bytes after the write.
    const proto::DeviceConfig before = current_.config;
    const ConfigFrame request = WriteOf(current_, c.command, 0x40);
    auto replies = Send(request, Millis(1000));
    ASSERT_EQ(replies.size(), 1u);

    const ConfigFrame ack = FrameOf(replies[0]);
    // An acknowledgement's code is the command with its top bit set: 7 comes back as 0x87.
    EXPECT_EQ(ack.command(), c.command | 0x80);
    EXPECT_EQ(ack.targetMac(), current_.mac);
    EXPECT_EQ(ack.hostMac(), host_);
    EXPECT_EQ(ack.length(), proto::kDeviceConfigLength);
    // The echo is the whole payload as sent, including the bytes the command does not store.
    EXPECT_TRUE(std::equal(request.payload().begin(), request.payload().end(), ack.payload().begin()));

    const auto& after = current_.config.bytes();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // For PortIndex0, bytes 74 to 138 must come from the request, so byte 74 is 0x40 + 74 =
        // 0x8A, and all others must be as before.
        const bool stored = i >= c.storedFrom && i < c.storedTo;
        ASSERT_EQ(after[i], stored ? request.payload()[i] : before.bytes()[i]) << "byte " << i;
    }

    const ConfigFrame read = proto::BuildReadRequest(Generation::Current, current_.mac);
    // The write was at 1000. At 3999 a rebooting module is still silent, and at 4000 it answers
    // again, so the silence lasts exactly 3000 ms. Modules that do not reboot answer both times.
    EXPECT_EQ(Send(read, Millis(1000 + 2999)).empty(), c.reboots);
    EXPECT_EQ(Send(read, Millis(1000 + 3000)).size(), 1u);
}

// Basic and the two port ranges follow one another without a gap and together make up All, 5 to
// 204. Bytes 0 to 4 are not stored by any of these commands. Record 0 lies before record 1,
// although its command has the higher number.
INSTANTIATE_TEST_SUITE_P(Simulator, CurrentWrites,
                         ::testing::Values(WriteCase{"All", 1, 5, 204, true}, WriteCase{"Basic", 5, 5, 74, true},
                                           WriteCase{"PortIndex1", 6, 139, 204, false},
                                           WriteCase{"PortIndex0", 7, 74, 139, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, LegacyWriteReplacesTheRecordAndShowsInTheNextSearch) {
    proto::LegacyConfig record = legacy_.legacy;
    record.setModuleName("RENAMED");
    record.setModuleIp({10, 9, 8, 7});
    // Unlike the partial writes of a current module, this one carries the complete record, so the
    // stored record must equal it in every byte.
    const ConfigFrame request = proto::BuildWriteRequest(Generation::Legacy, 1, legacy_.mac, host_, record.bytes());
    auto replies = Send(request);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(FrameOf(replies[0]).length(), proto::kLegacyConfigLength);
    EXPECT_EQ(legacy_.legacy, record);
    // Five seconds on, past the 3000 ms of silence a reboot brings, so the search is answered
    // whether or not this write caused one.
    auto found = Send(proto::BuildSearchRequest(Generation::Legacy), Millis(5000));
    const auto row = proto::DecodeLegacySearchAnswer(FrameOf(found.at(0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "RENAMED");
    EXPECT_EQ(row->ip, "10.9.8.7");
}

// ---- factory reset -------------------------------------------------------------

TEST_F(SimulatorTest, ResetRestoresTheFactoryBlock) {
    Send(WriteOf(current_, 1, 0x11));
    // Makes sure that there is something to undo; otherwise the last check would pass without any
    // reset.
    ASSERT_NE(current_.config, current_.factoryConfig);
    // The full write at 0 made the module reboot, so the reset is sent well after its silence has
    // ended.
    auto replies = Send(proto::BuildResetRequest(current_.mac), Millis(10000));
    ASSERT_EQ(replies.size(), 1u);
    const ConfigFrame ack = FrameOf(replies[0]);
    EXPECT_EQ(ack.command(), proto::ReplyCode(Command::FactoryReset));
    EXPECT_EQ(ack.targetMac(), current_.mac);
    EXPECT_EQ(current_.config, current_.factoryConfig);
}

TEST_F(SimulatorTest, LegacyModuleDoesNotTakeTheResetsSignature) {
    // BuildResetRequest takes only an address and no generation, so this request differs from one
    // that works in its target alone.
    EXPECT_TRUE(Send(proto::BuildResetRequest(legacy_.mac)).empty());
}

// ---- faults ------------------------------------------------------------------------

TEST_F(SimulatorTest, DropAndDuplicate) {
    sim::Behaviour b;
    // A rate of 1 hits every reply, which keeps chance out of the test; 0 below switches it off
    // again.
    b.dropRate = 1;
    sim_.setBehaviour(b);
    EXPECT_TRUE(Send(proto::BuildSearchRequest(Generation::Current)).empty());
    b.dropRate = 0;
    b.duplicateRate = 1;
    sim_.setBehaviour(b);
    auto replies = Send(proto::BuildReadRequest(Generation::Current, current_.mac));
    ASSERT_EQ(replies.size(), 2u);
    // The second reply is the same datagram byte for byte, not a second answer made afresh.
    EXPECT_EQ(replies[0].datagram, replies[1].datagram);
}

TEST_F(SimulatorTest, ForeignFrameComesFirstFromAModuleNobodyAsked) {
    sim::Behaviour b;
    b.foreignFirst = true;
    sim_.setBehaviour(b);
    auto read = Send(proto::BuildReadRequest(Generation::Current, current_.mac));
    // The stray frame and then the real answer. Its command is that of a genuine read reply, so
    // only the MAC gives it away, and a reader has to compare that.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(FrameOf(read[0]).command(), proto::ReplyCode(Command::Read));
    EXPECT_NE(FrameOf(read[0]).targetMac(), current_.mac);
    EXPECT_EQ(FrameOf(read[1]).targetMac(), current_.mac);
    // In a search the stray frame is no search answer, so it lists no phantom.
    auto search = Send(proto::BuildSearchRequest(Generation::Current));
    // Two modules answer, each with a stray frame before its own: 2 x 2 = 4.
    ASSERT_EQ(search.size(), 4u);
    EXPECT_FALSE(proto::IsSearchAnswer(FrameOf(search[0])));
    EXPECT_TRUE(proto::IsSearchAnswer(FrameOf(search[1])));
}

TEST_F(SimulatorTest, WrongLengthAndBadEcho) {
    sim::Behaviour b;
    b.wrongLength = true;
    b.badEcho = true;
    sim_.setBehaviour(b);
    // The wrong length is the one of the other generation: 55 for a block of 204 bytes, and 204
    // for a record of 55.
    EXPECT_EQ(FrameOf(Send(proto::BuildReadRequest(Generation::Current, current_.mac)).at(0)).length(), 55);
    EXPECT_EQ(FrameOf(Send(proto::BuildReadRequest(Generation::Legacy, legacy_.mac)).at(0)).length(), 204);

    // Command 7 is a port write that causes no reboot, so the module stays reachable.
    const ConfigFrame request = WriteOf(current_, 7, 0x20);
    const ConfigFrame ack = FrameOf(Send(request).at(0));
    // The fault changes the last byte alone. All bytes before it still match, so a check that
    // stops early would take the echo for a good one.
    for (std::size_t i = 0; i + 1 < proto::kDeviceConfigSize; ++i) ASSERT_EQ(ack.payload()[i], request.payload()[i]);
    EXPECT_NE(ack.payload()[proto::kDeviceConfigSize - 1], request.payload()[proto::kDeviceConfigSize - 1]);
}

TEST_F(SimulatorTest, DatagramShapes) {
    struct Shape {
        int shortLength, oversize, junk;
        std::size_t replies, lastSize;
    };
    // A reply cut to 40 bytes, one a byte over the normal 285, and three junk datagrams ahead of
    // an intact reply. The real reply is last each time, which is why lastSize describes it.
    for (const Shape s : {Shape{40, 0, 0, 1, 40}, Shape{0, 1, 0, 1, 286}, Shape{0, 0, 3, 4, 285}}) {
        sim::Behaviour b;
        b.shortLength = s.shortLength;
        b.oversize = s.oversize;
        b.junkCount = s.junk;
        sim_.setBehaviour(b);
        auto replies = Send(proto::BuildReadRequest(Generation::Current, current_.mac));
        ASSERT_EQ(replies.size(), s.replies);
        EXPECT_EQ(replies.back().datagram.size(), s.lastSize);
        for (std::size_t i = 0; i + 1 < replies.size(); ++i) {  // junk never passes for a reply
            const auto& junk = replies[i].datagram;
            // Junk is either too short to reach the command byte or has 0 there, while reply codes
            // have their top bit set.
            EXPECT_TRUE(junk.size() <= proto::kCommandOffset || junk[proto::kCommandOffset] == 0);
        }
    }
}

TEST_F(SimulatorTest, DelaysSpreadInsideTheWindowAndRepeatWithTheSeed) {
    sim::Behaviour b;
    b.delayMs = 10;
    b.jitterMs = 200;
    b.seed = 42;
    auto delays = [&] {
        // A new simulator on each call starts the random sequence from the seed again; a second
        // search on the same one would not have to repeat the first.
        sim::Simulator s(sim::MakeModules(1, 500, 0), b);
        std::vector<Millis> out;
        for (const auto& r : s.Handle(proto::BuildSearchRequest(Generation::Current), Millis(0)))
            out.push_back(r.delay);
        return out;
    };
    const std::vector<Millis> first = delays();
    ASSERT_EQ(first.size(), 500u);
    const auto [lo, hi] = std::minmax_element(first.begin(), first.end());
    EXPECT_GE(lo->count(), 10);
    // The window runs from delayMs to delayMs + jitterMs: 10 to 10 + 200 = 210, both ends
    // included.
    EXPECT_LE(hi->count(), 210);
    EXPECT_GT(hi->count() - lo->count(), 100);  // actually spread, not all at once
    EXPECT_EQ(first, delays());
}

TEST(SimModules, SeededModulesHaveDistinctMacsAcrossGenerations) {
    // 3000 modules of each generation from one seed, enough for an overlap between the two address
    // ranges to show.
    const auto modules = sim::MakeModules(9, 3000, 3000);
    std::vector<proto::Mac> macs;
    for (const auto& m : modules) macs.push_back(m.mac);
    std::sort(macs.begin(), macs.end());
    // After sorting, equal addresses stand next to each other, so one pass over neighbours finds
    // any duplicate among all 6000.
    EXPECT_EQ(std::adjacent_find(macs.begin(), macs.end()), macs.end());
    EXPECT_EQ(modules[0].config.moduleMac(), modules[0].mac);
}

}  // namespace
}  // namespace orb::test
