/*
 * Keeps a module's configuration as one raw byte block and gives typed access to it. Text getters
 * and setters work on the field's bytes in place, and port() lays a port accessor over its part of
 * the block, so there is no second copy to keep in step. Setters hand back a TextResult that the
 * caller has to check.
 */
#include "protocol/device_config.h"

#include <algorithm>
#include <cassert>

namespace orb::proto {

namespace {
std::size_t CheckedPortIndex(int index) {
    assert(index == 0 || index == 1);
    // With asserts disabled a bad index is clamped, so the offset stays at one of the two ports:
    // -1 gives 0, 7 gives 1.
    return index <= 0 ? 0 : 1;
}
}  // namespace

std::optional<DeviceConfig> DeviceConfig::FromBytes(std::span<const std::uint8_t> bytes) {
    // The size must match exactly; a shorter or longer span gives nullopt, not a partly filled
    // block.
    if (bytes.size() != kDeviceConfigSize) return std::nullopt;
    DeviceConfig c;
    std::copy(bytes.begin(), bytes.end(), c.bytes_.begin());
    return c;
}

DeviceConfig DeviceConfig::FromPayload(std::span<const std::uint8_t, kPayloadSize> payload) {
    DeviceConfig c;
    // Copies just the leading kDeviceConfigSize bytes; the payload's fixed extent makes a length
    // check unnecessary.
    std::copy_n(payload.begin(), kDeviceConfigSize, c.bytes_.begin());
    return c;
}

std::string DeviceConfig::moduleName() const { return ReadText(field(kModuleNameField)); }
TextResult DeviceConfig::setModuleName(std::string_view text) {
    return WriteTerminatedText(field(kModuleNameField), text);
}

std::string DeviceConfig::loginUser() const { return ReadText(field(kLoginUserField)); }
TextResult DeviceConfig::setLoginUser(std::string_view text) { return WriteFixedText(field(kLoginUserField), text); }
std::string DeviceConfig::loginPassword() const { return ReadText(field(kLoginPasswordField)); }
TextResult DeviceConfig::setLoginPassword(std::string_view text) {
    return WriteFixedText(field(kLoginPasswordField), text);
}

PortConfigView DeviceConfig::port(int index) const {
    const std::size_t offset = PortOffset(CheckedPortIndex(index));
    return PortConfigView(std::span(bytes_).subspan(offset).first<kPortConfigSize>());
}

PortConfigRef DeviceConfig::port(int index) {
    const std::size_t offset = PortOffset(CheckedPortIndex(index));
    // The span covers this object's own bytes_, not a copy.
    return PortConfigRef(std::span(bytes_).subspan(offset).first<kPortConfigSize>());
}

}  // namespace orb::proto
