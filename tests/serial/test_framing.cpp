// The framing read from and written to a module's port through the field
// table: only the four framing fields change, in the right record.
#include <gtest/gtest.h>

#include "config/fields.h"
#include "serial/framing.h"

namespace orb::serial {
namespace {

Framing Line(std::uint32_t baud, std::uint8_t data, proto::Parity parity, std::uint8_t stop) {
    return Framing{baud, data, static_cast<std::uint8_t>(parity), stop};
}

// Each row is one port of one generation. In the Current layout port 2's record starts at 74 and
// port 1's at 139, with the same offsets inside both; Legacy keeps parity before the data and stop
// bits (38, 39, 40).
TEST(Framing, WritesOnlyTheFramingBytesOfTheRightRecord) {
    struct Case {
        proto::Generation g;
        int port;
        std::size_t baudAt, dataAt, stopAt, parityAt;
        std::uint8_t command;
    };
    const Case cases[] = {
        {proto::Generation::Current, 1, 139 + 12, 139 + 16, 139 + 17, 139 + 18, 6},
        {proto::Generation::Current, 2, 74 + 12, 74 + 16, 74 + 17, 74 + 18, 7},
        {proto::Generation::Legacy, 1, 34, 39, 40, 38, 1},
    };
    for (const Case& c : cases) {
        proto::ModuleConfig before = proto::ModuleConfig::Blank(c.g);
        // Neighbouring bytes differ by 7, so a value shifted or copied within the block shows up
        // in the comparison below.
        for (std::size_t i = 0; i < before.size(); ++i) before.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 3);
        // Overwrites the pattern in the framing fields with a valid framing that differs from the
        // wanted one in all four fields, so the second write has something to change in each.
        ASSERT_TRUE(WriteFraming(before, c.port, Line(115200, 8, proto::Parity::None, 1)));
        proto::ModuleConfig after = before;
        const Framing wanted = Line(9600, 7, proto::Parity::Even, 2);
        ASSERT_TRUE(WriteFraming(after, c.port, wanted));
        EXPECT_EQ(ReadFraming(after, c.port), wanted);
        EXPECT_EQ(PortWriteCommand(c.g, c.port), c.command);
        for (std::size_t i = 0; i < after.size(); ++i) {
            // The rate takes four bytes, the other three fields one byte each.
            const bool framing =
                (i >= c.baudAt && i < c.baudAt + 4) || i == c.dataAt || i == c.stopAt || i == c.parityAt;
            if (!framing) {
                EXPECT_EQ(after.bytes()[i], before.bytes()[i]) << "byte " << i;
            }
        }
        // 9600 is 0x2580 and the low byte is stored first, hence 0x80 and then 0x25.
        EXPECT_EQ(after.bytes()[c.baudAt], 0x80);
        EXPECT_EQ(after.bytes()[c.baudAt + 1], 0x25);
        EXPECT_EQ(after.bytes()[c.dataAt], 7);
        EXPECT_EQ(after.bytes()[c.stopAt], 2);
        EXPECT_EQ(after.bytes()[c.parityAt], 1);
    }
}

TEST(Framing, ARateOutsideTheListIsRefusedAndNothingChanges) {
    proto::ModuleConfig c = proto::ModuleConfig::Blank(proto::Generation::Current);
    ASSERT_TRUE(WriteFraming(c, 1, Line(115200, 8, proto::Parity::None, 1)));
    const proto::ModuleConfig before = c;
    // The 7 data bits would be valid on their own, so an unchanged block shows that nothing is
    // written before the rate has been checked.
    const auto refused = WriteFraming(c, 1, Line(12345, 7, proto::Parity::None, 1));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("port1.baudRate"), std::string::npos) << refused.error().message;
    EXPECT_EQ(c, before);
    EXPECT_FALSE(RateSupported(12345));
    EXPECT_TRUE(RateSupported(921600));
    EXPECT_EQ(Describe(Line(9600, 7, proto::Parity::Even, 2)), "9600 7E2");
}

}  // namespace
}  // namespace orb::serial
