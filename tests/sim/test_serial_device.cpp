// The devices on a simulated serial line, bytes in and bytes out, and the
// framing text they are named by.
#include <gtest/gtest.h>

#include <numeric>

#include "protocol/framing.h"
#include "sim/serial_device.h"

namespace orb::test {
namespace {

using proto::Framing;
using sim::SerialDevice;

std::vector<std::uint8_t> AllBytes() {
    std::vector<std::uint8_t> v(256);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

Framing F(const char* text) { return *proto::ParseFraming(text); }

TEST(Framing, TextRoundTripsAndRefusesWhatNoPortHolds) {
    for (const char* text : {"9600 8N1", "115200 7E2", "300 5O1", "921600 8M1", "1200 6S2"})
        EXPECT_EQ(proto::FormatFraming(F(text)), text);
    EXPECT_EQ(F("9600 8n1"), F("9600 8N1"));
    for (const char* bad : {"", "9600", "9601 8N1", "9600 9N1", "9600 4N1", "9600 8X1", "9600 8N3", "9600  8N1",
                            "9600 8N1 ", "-9600 8N1", "99999999999 8N1"})
        EXPECT_FALSE(proto::ParseFraming(bad)) << bad;
    // A damaged record still prints, and never as a framing that parses.
    const Framing damaged{9600, 9, 7, 0};
    EXPECT_EQ(proto::FormatFraming(damaged), "9600 ???");
}

TEST(SerialDevice, ParsesTheJsonWords) {
    EXPECT_EQ(sim::ParseSerialDevice("none")->kind, SerialDevice::Kind::Silent);
    EXPECT_EQ(sim::ParseSerialDevice("loopback")->kind, SerialDevice::Kind::Loopback);
    const auto fixed = sim::ParseSerialDevice("9600 8N1");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->kind, SerialDevice::Kind::Fixed);
    EXPECT_EQ(fixed->framing, F("9600 8N1"));
    EXPECT_FALSE(sim::ParseSerialDevice("echo"));
    EXPECT_FALSE(sim::ParseSerialDevice("9600"));
}

TEST(SerialDevice, LoopbackEchoesAtAnyFramingAndSilentAnswersNothing) {
    const auto in = AllBytes();
    const SerialDevice plug{SerialDevice::Kind::Loopback, {}};
    EXPECT_EQ(sim::SerialEcho(plug, F("921600 8N1"), in), in);
    EXPECT_EQ(sim::SerialEcho(plug, F("300 8E2"), in), in);
    // Seven data bits carry no top bit, whatever the plug.
    const auto seven = sim::SerialEcho(plug, F("9600 7E1"), in);
    ASSERT_EQ(seven.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(seven[i], in[i] & 0x7F);
    EXPECT_TRUE(sim::SerialEcho({SerialDevice::Kind::Silent, {}}, F("9600 8N1"), in).empty());
}

TEST(SerialDevice, FixedDeviceEchoesCleanOnlyAtItsOwnFraming) {
    const auto in = AllBytes();
    const SerialDevice device = *sim::ParseSerialDevice("9600 8N1");
    EXPECT_EQ(sim::SerialEcho(device, F("9600 8N1"), in), in);
    // Each setting on its own garbles every byte, the same way each time and
    // whatever the pieces the bytes arrive in.
    for (const char* line : {"115200 8N1", "9600 7N1", "9600 8E1", "9600 8N2"}) {
        const auto out = sim::SerialEcho(device, F(line), in);
        ASSERT_EQ(out.size(), in.size()) << line;
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NE(out[i], in[i]) << line << " byte " << i;
        auto firstHalf = sim::SerialEcho(device, F(line), std::span(in).first(100));
        const auto secondHalf = sim::SerialEcho(device, F(line), std::span(in).subspan(100));
        firstHalf.insert(firstHalf.end(), secondHalf.begin(), secondHalf.end());
        EXPECT_EQ(firstHalf, out) << line;
    }
}

}  // namespace
}  // namespace orb::test
