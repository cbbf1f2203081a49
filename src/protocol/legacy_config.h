// The 55-byte record of a legacy module: its name, addresses and its one
// serial port. Note the order differs from the current block: the mask comes
// before the gateway, and parity before data and stop bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/frame.h"
#include "protocol/text.h"

namespace orb::proto {

// Holds a legacy record as its raw 55 bytes and gives each setting a getter and setter at a fixed
// offset. Nothing is cached beside the bytes, so a change made through bytes() or data() shows at
// once in the getters, and the reverse. Numeric setters store what they are given without a range
// check; only the name setter can refuse its input.
inline constexpr std::size_t kLegacyConfigSize = kLegacyConfigLength;  // 55

namespace legacy_offset {
// The fields follow each other without gaps, each offset being the previous one plus that field's
// width: the 21-byte name ends at 21, the address at 22 + 4 = 26, and the last byte, 54, closes
// the 55. Moving one offset means moving all that follow.
inline constexpr std::size_t kModuleName = 0;
inline constexpr std::size_t kNetMode = 21;
inline constexpr std::size_t kModuleIp = 22;
inline constexpr std::size_t kSubnetMask = 26;
inline constexpr std::size_t kGateway = 30;
// Neither this 4-byte field nor the one at 41 is aligned to 4, so both go through the byte reader
// and writer instead of a pointer cast.
inline constexpr std::size_t kBaudRate = 34;
inline constexpr std::size_t kParity = 38;
inline constexpr std::size_t kDataBits = 39;
inline constexpr std::size_t kStopBits = 40;
inline constexpr std::size_t kPackTimeout = 41;
inline constexpr std::size_t kLocalPort = 45;
inline constexpr std::size_t kDestIp = 47;
inline constexpr std::size_t kDestPort = 51;
inline constexpr std::size_t kRetryCount = 53;
inline constexpr std::size_t kClearOnConnect = 54;
}  // namespace legacy_offset

// Its 21 bytes are 20 of text and the closing NUL, and end right before the net mode byte.
inline constexpr TextField kLegacyNameField{"moduleName", legacy_offset::kModuleName, 21, true};

class LegacyConfig {
public:
    using Bytes = std::array<std::uint8_t, kLegacyConfigSize>;

    // A zeroed record is a blank, not a usable default: its baud rate, data bits and stop bits are
    // all 0.
    LegacyConfig() { bytes_.fill(0); }
    explicit LegacyConfig(const Bytes& b) : bytes_(b) {}
    // The first 55 bytes of a frame's payload.
    static LegacyConfig FromPayload(std::span<const std::uint8_t, kPayloadSize> payload);

    const Bytes& bytes() const { return bytes_; }
    // Gives direct write access, past the checks of setModuleName.
    Bytes& bytes() { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    static constexpr std::size_t size() { return kLegacyConfigSize; }

    // Raw bytes up to the NUL, at most 21. A text over 20 bytes is refused.
    std::string moduleName() const;
    // Check the result: a refused text is reported only there.
    TextResult setModuleName(std::string_view text);

    std::uint8_t netMode() const { return bytes_[legacy_offset::kNetMode]; }
    void setNetMode(std::uint8_t v) { bytes_[legacy_offset::kNetMode] = v; }
    Ipv4 moduleIp() const { return reader().ipv4(legacy_offset::kModuleIp); }
    void setModuleIp(const Ipv4& ip) { writer().ipv4(legacy_offset::kModuleIp, ip); }
    Ipv4 subnetMask() const { return reader().ipv4(legacy_offset::kSubnetMask); }
    void setSubnetMask(const Ipv4& ip) { writer().ipv4(legacy_offset::kSubnetMask, ip); }
    Ipv4 gateway() const { return reader().ipv4(legacy_offset::kGateway); }
    void setGateway(const Ipv4& ip) { writer().ipv4(legacy_offset::kGateway, ip); }
    std::uint32_t baudRate() const { return reader().u32(legacy_offset::kBaudRate); }
    void setBaudRate(std::uint32_t v) { writer().u32(legacy_offset::kBaudRate, v); }
    std::uint8_t parity() const { return bytes_[legacy_offset::kParity]; }
    void setParity(std::uint8_t v) { bytes_[legacy_offset::kParity] = v; }
    std::uint8_t dataBits() const { return bytes_[legacy_offset::kDataBits]; }
    void setDataBits(std::uint8_t v) { bytes_[legacy_offset::kDataBits] = v; }
    std::uint8_t stopBits() const { return bytes_[legacy_offset::kStopBits]; }
    void setStopBits(std::uint8_t v) { bytes_[legacy_offset::kStopBits] = v; }
    std::uint32_t packTimeout() const { return reader().u32(legacy_offset::kPackTimeout); }
    void setPackTimeout(std::uint32_t v) { writer().u32(legacy_offset::kPackTimeout, v); }
    std::uint16_t localPort() const { return reader().u16(legacy_offset::kLocalPort); }
    void setLocalPort(std::uint16_t v) { writer().u16(legacy_offset::kLocalPort, v); }
    Ipv4 destIp() const { return reader().ipv4(legacy_offset::kDestIp); }
    void setDestIp(const Ipv4& ip) { writer().ipv4(legacy_offset::kDestIp, ip); }
    std::uint16_t destPort() const { return reader().u16(legacy_offset::kDestPort); }
    void setDestPort(std::uint16_t v) { writer().u16(legacy_offset::kDestPort, v); }
    std::uint8_t retryCount() const { return bytes_[legacy_offset::kRetryCount]; }
    void setRetryCount(std::uint8_t v) { bytes_[legacy_offset::kRetryCount] = v; }
    // Any nonzero byte reads as true, but the setter writes only 0 or 1. Writing back a flag that
    // was read can therefore change the stored byte, for example from 2 to 1.
    bool clearOnConnect() const { return bytes_[legacy_offset::kClearOnConnect] != 0; }
    void setClearOnConnect(bool on) { bytes_[legacy_offset::kClearOnConnect] = on ? 1 : 0; }

    // Compares the raw bytes, so two records can differ although every getter agrees, for example
    // in bytes after the name's NUL.
    friend bool operator==(const LegacyConfig&, const LegacyConfig&) = default;

private:
    // Reader and writer are made anew for each call and never stored, so copying a record copies
    // only its bytes.
    ByteReader reader() const { return ByteReader(bytes_); }
    ByteWriter writer() { return ByteWriter(bytes_); }

    Bytes bytes_;
};

}  // namespace orb::proto
