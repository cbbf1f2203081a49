// The 204-byte configuration block of a current module: what a read returns,
// what every write sends, what a .cfg file holds. A plain value; every field
// is read and written in place at its fixed offset, and bytes that no field
// names (the reserved ones) travel through unchanged.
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
#include "protocol/port_config.h"
#include "protocol/text.h"

namespace orb::proto {

inline constexpr std::size_t kDeviceConfigSize = kDeviceConfigLength;  // 204
inline constexpr std::size_t kPortCount = 2;
inline constexpr std::size_t kPortsOffset = 74;

namespace block_offset {
inline constexpr std::size_t kDeviceType = 0;
inline constexpr std::size_t kDeviceSubType = 1;
inline constexpr std::size_t kSerialNumber = 2;
inline constexpr std::size_t kHardwareVersion = 3;
inline constexpr std::size_t kSoftwareVersion = 4;
inline constexpr std::size_t kModuleName = 5;
inline constexpr std::size_t kModuleMac = 26;
inline constexpr std::size_t kModuleIp = 32;
inline constexpr std::size_t kGateway = 36;
inline constexpr std::size_t kSubnetMask = 40;
inline constexpr std::size_t kDhcpEnabled = 44;
inline constexpr std::size_t kLoginUser = 47;
inline constexpr std::size_t kLoginEnabled = 55;
inline constexpr std::size_t kLoginPassword = 56;
inline constexpr std::size_t kSerialNegotiation = 65;
}  // namespace block_offset

inline constexpr TextField kModuleNameField{"moduleName", block_offset::kModuleName, 21, true};
inline constexpr TextField kLoginUserField{"loginUser", block_offset::kLoginUser, 8, false};
inline constexpr TextField kLoginPasswordField{"loginPassword", block_offset::kLoginPassword, 8, false};

// Offset of port record `index` (0 or 1) in the block.
constexpr std::size_t PortOffset(std::size_t index) { return kPortsOffset + kPortConfigSize * index; }
static_assert(PortOffset(kPortCount) == kDeviceConfigSize, "the two records end the block");

class DeviceConfig {
public:
    using Bytes = std::array<std::uint8_t, kDeviceConfigSize>;
    using Credential = std::array<std::uint8_t, 8>;

    DeviceConfig() { bytes_.fill(0); }
    explicit DeviceConfig(const Bytes& b) : bytes_(b) {}

    // Exactly 204 bytes (a .cfg file body); anything else gives nullopt.
    static std::optional<DeviceConfig> FromBytes(std::span<const std::uint8_t> bytes);
    // The first 204 bytes of a frame's payload.
    static DeviceConfig FromPayload(std::span<const std::uint8_t, kPayloadSize> payload);

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    static constexpr std::size_t size() { return kDeviceConfigSize; }

    // Identity, reported by the module.
    std::uint8_t deviceType() const { return bytes_[block_offset::kDeviceType]; }
    void setDeviceType(std::uint8_t v) { bytes_[block_offset::kDeviceType] = v; }
    std::uint8_t deviceSubType() const { return bytes_[block_offset::kDeviceSubType]; }
    void setDeviceSubType(std::uint8_t v) { bytes_[block_offset::kDeviceSubType] = v; }
    std::uint8_t serialNumber() const { return bytes_[block_offset::kSerialNumber]; }
    void setSerialNumber(std::uint8_t v) { bytes_[block_offset::kSerialNumber] = v; }
    std::uint8_t hardwareVersion() const { return bytes_[block_offset::kHardwareVersion]; }
    void setHardwareVersion(std::uint8_t v) { bytes_[block_offset::kHardwareVersion] = v; }
    std::uint8_t softwareVersion() const { return bytes_[block_offset::kSoftwareVersion]; }
    void setSoftwareVersion(std::uint8_t v) { bytes_[block_offset::kSoftwareVersion] = v; }

    // Raw bytes up to the NUL, at most 21. A text over 20 bytes is refused.
    std::string moduleName() const;
    TextResult setModuleName(std::string_view text);

    Mac moduleMac() const { return reader().mac(block_offset::kModuleMac); }
    void setModuleMac(const Mac& m) { writer().mac(block_offset::kModuleMac, m); }
    Ipv4 moduleIp() const { return reader().ipv4(block_offset::kModuleIp); }
    void setModuleIp(const Ipv4& ip) { writer().ipv4(block_offset::kModuleIp, ip); }
    Ipv4 gateway() const { return reader().ipv4(block_offset::kGateway); }
    void setGateway(const Ipv4& ip) { writer().ipv4(block_offset::kGateway, ip); }
    Ipv4 subnetMask() const { return reader().ipv4(block_offset::kSubnetMask); }
    void setSubnetMask(const Ipv4& ip) { writer().ipv4(block_offset::kSubnetMask, ip); }

    bool dhcpEnabled() const { return bytes_[block_offset::kDhcpEnabled] != 0; }
    void setDhcpEnabled(bool on) { bytes_[block_offset::kDhcpEnabled] = on ? 1 : 0; }

    // Login credentials are 8-byte fields without a required NUL: the text
    // reading stops at a NUL or after 8 bytes; a text write fills all 8
    // bytes (text, then zeros) and refuses more than 8.
    std::string loginUser() const;
    TextResult setLoginUser(std::string_view text);
    Credential loginUserBytes() const { return reader().raw<8>(block_offset::kLoginUser); }
    void setLoginUserBytes(const Credential& c) { writer().bytes(block_offset::kLoginUser, c); }
    bool loginEnabled() const { return bytes_[block_offset::kLoginEnabled] != 0; }
    void setLoginEnabled(bool on) { bytes_[block_offset::kLoginEnabled] = on ? 1 : 0; }
    std::string loginPassword() const;
    TextResult setLoginPassword(std::string_view text);
    Credential loginPasswordBytes() const { return reader().raw<8>(block_offset::kLoginPassword); }
    void setLoginPasswordBytes(const Credential& c) { writer().bytes(block_offset::kLoginPassword, c); }

    bool serialNegotiation() const { return bytes_[block_offset::kSerialNegotiation] != 0; }
    void setSerialNegotiation(bool on) { bytes_[block_offset::kSerialNegotiation] = on ? 1 : 0; }

    // Record 0 is the port the window calls "Port 2", record 1 is "Port 1".
    // index must be 0 or 1 (asserted); any other value is clamped so that a
    // wrong index can never reach memory outside the block.
    PortConfigView port(int index) const;
    PortConfigRef port(int index);

    friend bool operator==(const DeviceConfig&, const DeviceConfig&) = default;

private:
    ByteReader reader() const { return ByteReader(bytes_); }
    ByteWriter writer() { return ByteWriter(bytes_); }
    std::span<std::uint8_t> field(const TextField& f) { return std::span(bytes_).subspan(f.offset, f.width); }
    std::span<const std::uint8_t> field(const TextField& f) const {
        return std::span(bytes_).subspan(f.offset, f.width);
    }

    Bytes bytes_;
};

}  // namespace orb::proto
