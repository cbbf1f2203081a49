// The 55-byte legacy record: mask before gateway, parity before data bits.
#include <gtest/gtest.h>

#include <random>

#include "hex.h"
#include "protocol/legacy_config.h"
#include "support/reencode.h"

namespace orb::proto {
namespace {

using test::Hex;
using test::Slice;

// A record filled field by field, compared with its golden bytes.
TEST(LegacyLayout, GoldenRecord) {
    // Neighbouring fields get different values, such as 4, 8 and 1 for parity, data bits and stop
    // bits, so two swapped fields change the bytes. The golden zeros after the name rely on a new
    // record starting out zeroed.
    LegacyConfig l;
    ASSERT_EQ(l.setModuleName("Old"), TextResult::Ok);
    l.setNetMode(3);
    l.setModuleIp({192, 168, 1, 7});
    l.setSubnetMask({255, 255, 255, 0});
    l.setGateway({192, 168, 1, 1});
    l.setBaudRate(115200);
    l.setParity(4);
    l.setDataBits(8);
    l.setStopBits(1);
    l.setPackTimeout(0x01020304);
    l.setLocalPort(502);
    l.setDestIp({192, 168, 1, 200});
    l.setDestPort(4001);
    l.setRetryCount(9);
    l.setClearOnConnect(true);

    // Numbers are stored low byte first: 115200 is 0x0001C200 and becomes 00 C2 01 00, and 502 is
    // 0x01F6 and becomes F6 01. Addresses keep their written order.
    const auto golden =
        Hex("4F6C6400 00000000 00000000 00000000 00000000 00"  // name, 21 bytes
            "03"                                               // netMode
            "C0A80107 FFFFFF00 C0A80101"                       // ip, mask, gateway
            "00C20100"                                         // baud 115200
            "04 08 01"                                         // parity, data bits, stop bits
            "04030201"                                         // pack timeout
            "F601"                                             // local port 502
            "C0A801C8"                                         // destination 192.168.1.200
            "A10F"                                             // destination port 4001
            "09 01");                                          // retry count, clear on connect
    ASSERT_EQ(golden.size(), kLegacyConfigSize);
    EXPECT_EQ(std::vector<std::uint8_t>(l.bytes().begin(), l.bytes().end()), golden);

    // The bytes are already proven above, so these reads check the getters against the layout
    // itself, not merely against their setters.
    EXPECT_EQ(l.moduleName(), "Old");
    EXPECT_EQ(l.netMode(), 3);
    EXPECT_EQ(l.moduleIp(), (Ipv4{192, 168, 1, 7}));
    EXPECT_EQ(l.subnetMask(), (Ipv4{255, 255, 255, 0}));
    EXPECT_EQ(l.gateway(), (Ipv4{192, 168, 1, 1}));
    EXPECT_EQ(l.baudRate(), 115200u);
    EXPECT_EQ(l.parity(), 4);
    EXPECT_EQ(l.dataBits(), 8);
    EXPECT_EQ(l.stopBits(), 1);
    EXPECT_EQ(l.packTimeout(), 0x01020304u);
    EXPECT_EQ(l.localPort(), 502);
    EXPECT_EQ(l.destIp(), (Ipv4{192, 168, 1, 200}));
    EXPECT_EQ(l.destPort(), 4001);
    EXPECT_EQ(l.retryCount(), 9);
    EXPECT_TRUE(l.clearOnConnect());
}

TEST(LegacyLayout, ThroughEveryAccessorIsIdentical) {
    // The fixed seed repeats the same records on each run, so a reported round can be reproduced.
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        LegacyConfig original;
        for (auto& b : original.bytes()) b = static_cast<std::uint8_t>(rng());
        // Byte 54 is the clear-on-connect flag, read as a bool and written back as 0 or 1. A
        // random 0x06 would return as 1 and fail the comparison, so only the lowest bit is kept.
        original.bytes()[54] &= 1;

        LegacyConfig c = original;
        orb::test_support::ReencodeEveryField(c);
        ASSERT_EQ(c, original) << "round " << round;
    }
}

TEST(LegacyLayout, FromPayloadTakesTheFirst55Bytes) {
    ConfigFrame f;
    // Byte 0 holds 1 and byte 54 holds 55, so a copy that started one byte off would differ at
    // once.
    for (std::size_t i = 0; i < kPayloadSize; ++i) f.payload()[i] = static_cast<std::uint8_t>(i + 1);
    const LegacyConfig l = LegacyConfig::FromPayload(f.payload());
    EXPECT_EQ(Slice(l.bytes(), 0, 55), Slice(f.payload(), 0, 55));
}

}  // namespace
}  // namespace orb::proto
