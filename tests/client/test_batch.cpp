// Batches: many requests in flight over one socket, each answer matched to
// its own request by reply code and module (and host MAC for writes).
#include <functional>
#include <set>

#include "client_fixture.h"

namespace orb::test {
namespace {

using client::BatchItem;
using client::BatchOp;
using orb::ErrorKind;
using proto::Generation;

BatchItem ReadOf(const sim::SimModule& m) {
    BatchItem item;
    item.op = BatchOp::Read;
    item.generation = m.generation;
    item.target = m.mac;
    return item;
}

TEST_F(SessionTest, TwoHundredReadsInFlightEachGetTheirOwnModule) {
    sim::Behaviour b;
    b.dropRate = 0.2;
    b.duplicateRate = 0.3;
    b.jitterMs = 20;  // answers arrive out of order
    Start(b, 180, 20);
    std::vector<BatchItem> items;
    for (const auto& m : modules_) items.push_back(ReadOf(m));
    std::set<std::size_t> finished;
    client::BatchOptions options;
    options.maxInFlight = 200;
    options.readResends = 6;  // a dropped answer is asked for again
    options.onFinished = [&](std::size_t i) { EXPECT_TRUE(finished.insert(i).second) << "item " << i << " twice"; };
    ASSERT_FALSE(session_->RunBatch(items, options));

    EXPECT_EQ(finished.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(items[i].finished);
        ASSERT_TRUE(items[i].config) << "item " << i << ": " << (items[i].error ? items[i].error->message : "");
        const auto bytes = items[i].config->bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), modules_[i].configBytes()) << "item " << i;
    }
}

TEST_F(SessionTest, ABatchMixesOperationsAndReportsEachOutcome) {
    Start({}, 4, 1);
    const proto::Mac absent{0x02, 9, 9, 9, 9, 9};
    std::vector<BatchItem> items;
    items.push_back(ReadOf(modules_[0]));
    BatchItem write;  // two requests for one module: the second waits for the first
    write.op = BatchOp::Write;
    write.target = modules_[0].mac;
    write.command = 7;
    proto::DeviceConfig block = modules_[0].config;
    block.port(0).setDestPort(7777);
    write.payload.assign(block.bytes().begin(), block.bytes().end());
    items.push_back(write);
    BatchItem reset;
    reset.op = BatchOp::Reset;
    reset.target = modules_[1].mac;
    items.push_back(reset);
    items.push_back(ReadOf(modules_[4]));  // legacy
    BatchItem lost = ReadOf(modules_[2]);
    lost.target = absent;
    items.push_back(lost);

    client::BatchOptions options;
    options.readResends = 1;
    ASSERT_FALSE(session_->RunBatch(items, options));
    EXPECT_TRUE(items[0].config);
    EXPECT_EQ(items[1].ack, 0x87);
    EXPECT_EQ(Stored(modules_[0].mac).config.port(0).destPort(), 7777);
    EXPECT_EQ(items[2].ack, 0x83);
    ASSERT_TRUE(items[3].config);
    EXPECT_EQ(items[3].config->generation(), Generation::Legacy);
    ASSERT_TRUE(items[4].error);
    EXPECT_EQ(items[4].error->kind, ErrorKind::NoAnswer);
}

TEST_F(SessionTest, ABatchWriteWithABadEchoFailsAndIsNotSentAgain) {
    sim::Behaviour b;
    b.badEcho = true;
    Start(b, 2, 0);
    std::vector<BatchItem> items(2);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].op = BatchOp::Write;
        items[i].target = modules_[i].mac;
        items[i].payload.assign(modules_[i].config.bytes().begin(), modules_[i].config.bytes().end());
    }
    ASSERT_FALSE(session_->RunBatch(items));
    for (const auto& item : items) {
        ASSERT_TRUE(item.error);
        EXPECT_EQ(item.error->kind, ErrorKind::EchoMismatch);
    }
    EXPECT_EQ(server_->RequestsSeen(), 2u);
}

// Faults of answers, with one read in flight and with all of them: whatever
// a read believes is the module's own configuration, and a module that
// answered strangely is counted as such.
TEST_F(SessionTest, ABatchReadBelievesOnlyTheModulesOwnUnderEveryFault) {
    struct Fault {
        const char* name;
        std::function<void(sim::Behaviour&)> set;
    };
    const Fault faults[] = {
        {"answers under another module's MAC first", [](sim::Behaviour& b) { b.otherMacFirst = true; }},
        {"every answer twice", [](sim::Behaviour& b) { b.duplicateRate = 1; }},
        {"junk of any size first",
         [](sim::Behaviour& b) {
             b.junkCount = 4;
             b.junkMaxLength = 900;
         }},
        {"the other signature", [](sim::Behaviour& b) { b.replySignature = sim::ReplySignature::Other; }},
        {"length 55 in either signature",
         [](sim::Behaviour& b) {
             b.anySignature = true;
             b.wrongLength = true;
             b.replySignature = sim::ReplySignature::Request;
         }},
    };
    for (const Fault& f : faults) {
        for (std::size_t inFlight : {std::size_t{1}, std::size_t{16}}) {
            SCOPED_TRACE(std::string(f.name) + ", in flight " + std::to_string(inFlight));
            sim::Behaviour b;
            f.set(b);
            Start(b, 4, 2);
            std::vector<BatchItem> items;
            for (const auto& m : modules_) items.push_back(ReadOf(m));
            client::BatchOptions options;
            options.maxInFlight = inFlight;
            options.readResends = 0;
            ASSERT_FALSE(session_->RunBatch(items, options));
            for (std::size_t i = 0; i < items.size(); ++i) {
                ASSERT_TRUE(items[i].finished);
                if (!items[i].config) continue;
                const auto bytes = items[i].config->bytes();
                EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), modules_[i].configBytes())
                    << "item " << i << " believed another module's configuration";
            }
        }
    }
}

// Two requests to one module in one batch: a late repeat of the first
// answer is never taken by the second.
TEST_F(SessionTest, AnAnswerToAnEarlierRequestIsNotTakenByTheNext) {
    sim::Behaviour b;
    b.duplicateRate = 1;
    b.staleFirst = true;
    Start(b, 2, 0);
    std::vector<BatchItem> items{ReadOf(modules_[0])};
    BatchItem reset;
    reset.op = BatchOp::Reset;
    reset.target = modules_[0].mac;
    items.push_back(reset);  // waits for the read, which settles first
    items.push_back(ReadOf(modules_[0]));
    ASSERT_FALSE(session_->RunBatch(items));
    ASSERT_TRUE(items[0].config) << (items[0].error ? items[0].error->message : "");
    EXPECT_GT(items[0].repeats, 0u);
    EXPECT_EQ(items[1].ack, 0x83);  // not ended by the read's repeat
    // The second read's stale first answer is the first read's: both are
    // taken within the settle time, and differ only if the reset changed
    // something; either way nothing of the earlier answer is believed alone.
    if (items[2].config) {
        const auto bytes = items[2].config->bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), Stored(modules_[0].mac).configBytes());
    } else {
        ASSERT_TRUE(items[2].error);
        EXPECT_EQ(items[2].error->kind, ErrorKind::Inconsistent);
    }
}

}  // namespace
}  // namespace orb::test
