// A module's configuration of either generation as one value: the 204-byte
// block of a current module or the 55-byte record of a legacy one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "protocol/device_config.h"
#include "protocol/legacy_config.h"

namespace orb::config {

enum class Generation { Current, Legacy };

// "current" / "legacy", the words of the JSON form.
std::string_view GenerationName(Generation g);
std::optional<Generation> GenerationFromName(std::string_view name);

// 204 for Current, 55 for Legacy.
std::size_t ConfigSize(Generation g);

struct ModuleConfig {
    std::variant<proto::DeviceConfig, proto::LegacyConfig> value;

    ModuleConfig() = default;  // an all-zero current block
    ModuleConfig(const proto::DeviceConfig& c) : value(c) {}  // NOLINT: implicit, a block is a configuration
    ModuleConfig(const proto::LegacyConfig& c) : value(c) {}  // NOLINT: likewise

    // All bytes zero.
    static ModuleConfig Blank(Generation g);
    // 204 bytes make a current block, 55 a legacy record; any other size nullopt.
    static std::optional<ModuleConfig> FromBytes(std::span<const std::uint8_t> bytes);

    Generation generation() const { return value.index() == 0 ? Generation::Current : Generation::Legacy; }
    std::span<const std::uint8_t> bytes() const;
    std::span<std::uint8_t> bytes();
    std::size_t size() const { return bytes().size(); }

    // The typed layout, or nullptr for the other generation.
    const proto::DeviceConfig* current() const { return std::get_if<proto::DeviceConfig>(&value); }
    proto::DeviceConfig* current() { return std::get_if<proto::DeviceConfig>(&value); }
    const proto::LegacyConfig* legacy() const { return std::get_if<proto::LegacyConfig>(&value); }
    proto::LegacyConfig* legacy() { return std::get_if<proto::LegacyConfig>(&value); }

    friend bool operator==(const ModuleConfig&, const ModuleConfig&) = default;
};

}  // namespace orb::config
