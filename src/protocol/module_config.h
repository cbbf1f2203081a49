// A module's configuration of either generation as one value: the 204-byte
// block of a current module or the 55-byte record of a legacy one. A read
// returns it, a write sends it, files and pages hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "protocol/device_config.h"
#include "protocol/frame.h"
#include "protocol/legacy_config.h"

namespace orb::proto {

// "current" / "legacy", the words of the JSON form.
std::string_view GenerationName(Generation g);
std::optional<Generation> GenerationFromName(std::string_view name);

// 204 for Current, 55 for Legacy.
std::size_t ConfigSize(Generation g);

// A variant, so that std::visit and std::get work on it directly.
class ModuleConfig : public std::variant<DeviceConfig, LegacyConfig> {
public:
    using Variant = std::variant<DeviceConfig, LegacyConfig>;

    ModuleConfig() = default;                            // an all-zero current block
    ModuleConfig(const DeviceConfig& c) : Variant(c) {}  // NOLINT: implicit, a block is a configuration
    ModuleConfig(const LegacyConfig& c) : Variant(c) {}  // NOLINT: likewise

    // All bytes zero.
    static ModuleConfig Blank(Generation g);
    // 204 bytes make a current block, 55 a legacy record; any other size nullopt.
    static std::optional<ModuleConfig> FromBytes(std::span<const std::uint8_t> bytes);

    Generation generation() const { return index() == 0 ? Generation::Current : Generation::Legacy; }
    std::span<const std::uint8_t> bytes() const;
    std::span<std::uint8_t> bytes();
    std::size_t size() const { return bytes().size(); }

    // The typed layout, or nullptr for the other generation.
    const DeviceConfig* current() const { return std::get_if<DeviceConfig>(this); }
    DeviceConfig* current() { return std::get_if<DeviceConfig>(this); }
    const LegacyConfig* legacy() const { return std::get_if<LegacyConfig>(this); }
    LegacyConfig* legacy() { return std::get_if<LegacyConfig>(this); }

    friend bool operator==(const ModuleConfig&, const ModuleConfig&) = default;
    // No order: the variant's own would not compile, and Qt's meta-types ask.
    friend bool operator<(const ModuleConfig&, const ModuleConfig&) = delete;
};

}  // namespace orb::proto
