/*
 * Copies a legacy record out of a frame payload and handles its name as text.
 */
#include "protocol/legacy_config.h"

#include <algorithm>

namespace orb::proto {

LegacyConfig LegacyConfig::FromPayload(std::span<const std::uint8_t, kPayloadSize> payload) {
    LegacyConfig c;
    // The fixed 255-byte span guarantees the 55 bytes; the frame's length byte is not looked at
    // here.
    std::copy_n(payload.begin(), kLegacyConfigSize, c.bytes_.begin());
    return c;
}

std::string LegacyConfig::moduleName() const {
    return ReadText(std::span(bytes_).subspan(kLegacyNameField.offset, kLegacyNameField.width));
}

TextResult LegacyConfig::setModuleName(std::string_view text) {
    return WriteTerminatedText(std::span(bytes_).subspan(kLegacyNameField.offset, kLegacyNameField.width), text);
}

}  // namespace orb::proto
