/*
 * Moves configuration data between raw bytes and the variant that holds one of two layouts. The
 * generation picks the layout when a blank value is made; the byte count picks it when bytes come
 * in. FromBytes starts from Blank and fills the result through the writable bytes(), which visits
 * the layout held.
 */
#include "protocol/module_config.h"

#include <algorithm>

namespace orb::proto {

std::string_view GenerationName(Generation g) { return g == Generation::Current ? "current" : "legacy"; }

std::optional<Generation> GenerationFromName(std::string_view name) {
    if (name == "current") return Generation::Current;
    if (name == "legacy") return Generation::Legacy;
    return std::nullopt;
}

std::size_t ConfigSize(Generation g) { return g == Generation::Current ? kDeviceConfigSize : kLegacyConfigSize; }

ModuleConfig ModuleConfig::Blank(Generation g) {
    if (g == Generation::Current) return ModuleConfig(DeviceConfig{});
    return ModuleConfig(LegacyConfig{});
}

std::optional<ModuleConfig> ModuleConfig::FromBytes(std::span<const std::uint8_t> bytes) {
    std::optional<ModuleConfig> out;
    if (bytes.size() == kDeviceConfigSize) {
        out = Blank(Generation::Current);
    } else if (bytes.size() == kLegacyConfigSize) {
        out = Blank(Generation::Legacy);
    } else {
        return std::nullopt;
    }
    // The blank was chosen by this same size, so the copy fills it exactly.
    std::copy(bytes.begin(), bytes.end(), out->bytes().begin());
    return out;
}

std::span<const std::uint8_t> ModuleConfig::bytes() const {
    return std::visit([](const auto& c) { return std::span<const std::uint8_t>(c.bytes()); },
                      static_cast<const Variant&>(*this));
}

// Writes go straight into this object, which must outlive the span.
std::span<std::uint8_t> ModuleConfig::bytes() {
    return std::visit([](auto& c) { return std::span<std::uint8_t>(c.bytes()); }, static_cast<Variant&>(*this));
}

}  // namespace orb::proto
