// A simulated module: its identity, what it answers to a search, and the
// configuration it keeps (a 204-byte block or a 55-byte legacy record) with
// the factory copy that a reset restores. Plain values, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/device_config.h"
#include "protocol/frame.h"
#include "protocol/legacy_config.h"
#include "sim/serial_device.h"

namespace orb::sim {

struct SimModule {
    proto::Generation generation = proto::Generation::Current;
    proto::Mac mac{};
    std::uint8_t version = 1;        // current search answer: the version byte
    std::uint8_t searchLength = 25;  // current search answer: L, the version byte sits at 30 + L
    proto::DeviceConfig config;      // current modules
    proto::DeviceConfig factoryConfig;
    proto::LegacyConfig legacy;  // legacy modules
    proto::LegacyConfig factoryLegacy;
    int rebootMs =
        -1;  // silence after a full or basic write; -1: the behaviour's (a module that never comes back: huge)
    // The device on each serial line, [0] "Port 1" and [1] "Port 2" (a legacy
    // module has only the first). None: the port carries no data at all.
    std::array<std::optional<SerialDevice>, 2> serial;

    bool isLegacy() const { return generation == proto::Generation::Legacy; }
    // The name and address the module announces, taken from its configuration
    // so that a write shows up in the next search.
    std::string name() const;
    proto::Ipv4 ip() const;
    // The configuration bytes a read returns (204 or 55).
    std::vector<std::uint8_t> configBytes() const;
};

// Modules with plausible settings: name, MAC (locally administered,
// 02:xx:..., unique by index) and address derived from the seed and index.
SimModule MakeCurrentModule(std::uint32_t seed, int index);
SimModule MakeLegacyModule(std::uint32_t seed, int index);
std::vector<SimModule> MakeModules(std::uint32_t seed, int currentCount, int legacyCount);

// A JSON description: {"modules": [ {...}, ... ]} or a bare array, each entry
// with "generation" ("current"/"legacy"), and optionally "mac", "ip", "name"
// (UTF-8, stored in the modules' code page, GB18030),
// "version", "searchLength", "rebootMs", "configHex" (the whole block or record, which
// overrides the other settings but not the MAC), "serial" ({"port1": "loopback",
// "port2": "9600 8N1"}, see ParseSerialDevice) and "set" (fields by the command
// line's names, {"port1.localPort": 8001}, applied last). Throws std::runtime_error
// naming the entry and the problem.
std::vector<SimModule> ModulesFromJson(const std::string& jsonText);
std::vector<SimModule> LoadModulesFile(const std::string& path);

}  // namespace orb::sim
