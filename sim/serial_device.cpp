/*
 * Turns a short text into the device on a serial line and works out the bytes that device sends
 * back. SerialEcho cuts bytes to the line's data bits and, when a fixed device's framing differs
 * from the line's, also flips bits with a key hashed from both framings. Nothing is kept between
 * calls, so equal input gives equal output.
 */
#include "sim/serial_device.h"

namespace orb::sim {

namespace {

// Seven data bits give 0x7F and five give 0x1F; a count outside 5 to 7 keeps the whole byte.
std::uint8_t DataMask(const proto::Framing& line) {
    return line.dataBits >= 5 && line.dataBits < 8 ? static_cast<std::uint8_t>((1u << line.dataBits) - 1u) : 0xFF;
}

// A key that mixes both framings, so that each kind of mismatch garbles in
// its own repeatable way; its bits under the mask are never all zero, so a
// garbled byte always differs from the byte sent.
std::uint8_t GarbleKey(const proto::Framing& device, const proto::Framing& line, std::uint8_t mask) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t v :
         {device.baudRate, std::uint32_t{device.dataBits}, std::uint32_t{device.parity}, std::uint32_t{device.stopBits},
          line.baudRate, std::uint32_t{line.dataBits}, std::uint32_t{line.parity}, std::uint32_t{line.stopBits}})
        h = (h ^ v) * 16777619u;
    // Folds all four bytes of the hash into one, then keeps the bits the line can carry.
    auto key = static_cast<std::uint8_t>((h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24)) & mask);
    // Bit 0 lies under every mask DataMask returns, so this fallback still changes the byte.
    return key != 0 ? key : 0x01;
}

}  // namespace

std::optional<SerialDevice> ParseSerialDevice(std::string_view text) {
    if (text == "none") return SerialDevice{SerialDevice::Kind::Silent, {}};
    if (text == "loopback") return SerialDevice{SerialDevice::Kind::Loopback, {}};
    if (auto f = proto::ParseFraming(text)) return SerialDevice{SerialDevice::Kind::Fixed, *f};
    return std::nullopt;
}

std::string DescribeSerialDevice(const SerialDevice& d) {
    switch (d.kind) {
        case SerialDevice::Kind::Silent: return "nothing on the line";
        case SerialDevice::Kind::Loopback: return "loopback plug";
        case SerialDevice::Kind::Fixed: break;
    }
    return "echoing device at " + proto::FormatFraming(d.framing);
}

std::vector<std::uint8_t> SerialEcho(const SerialDevice& device, const proto::Framing& line,
                                     std::span<const std::uint8_t> in) {
    if (device.kind == SerialDevice::Kind::Silent) return {};
    const std::uint8_t mask = DataMask(line);
    std::vector<std::uint8_t> out(in.begin(), in.end());
    if (device.kind == SerialDevice::Kind::Fixed && !(device.framing == line)) {
        const std::uint8_t key = GarbleKey(device.framing, line, mask);
        // The key has no bits outside the mask, so the garbled byte also fits the line.
        for (auto& b : out) b = static_cast<std::uint8_t>((b & mask) ^ key);
        return out;
    }
    if (mask != 0xFF)
        for (auto& b : out) b &= mask;
    return out;
}

}  // namespace orb::sim
