/*
 * Makes simulated modules from a seed and an index, and reads name, address and bytes from
 * whichever of the two record types a module uses. Nothing random is involved, so the same seed
 * and counts give the same modules. Each maker fills its record first and copies it to the factory
 * member last, so both start out equal.
 */
#include "sim/module.h"

#include <algorithm>
#include <cstdio>

#include "protocol/search_answer.h"

namespace orb::sim {

std::string SimModule::name() const { return isLegacy() ? legacy.moduleName() : config.moduleName(); }

proto::Ipv4 SimModule::ip() const { return isLegacy() ? legacy.moduleIp() : config.moduleIp(); }

// Returns a copy, so the caller's bytes stay as they were when the module is written to later.
std::vector<std::uint8_t> SimModule::configBytes() const {
    if (isLegacy()) return {legacy.bytes().begin(), legacy.bytes().end()};
    return {config.bytes().begin(), config.bytes().end()};
}

namespace {

proto::Mac MacFor(std::uint32_t seed, int generationTag, int index) {
    // 02: locally administered, so a simulated MAC never collides with a real one.
    const auto i = static_cast<std::uint32_t>(index);
    // With seed 1 and index 2 a current module gets 02:00:01:00:00:02 and a legacy one, tag 0x5A,
    // 02:00:5B:00:00:02. Only the seed's low 16 bits count, so seeds 1 and 65537 give the same
    // addresses.
    return {0x02,
            static_cast<std::uint8_t>(seed >> 8),
            static_cast<std::uint8_t>(seed ^ generationTag),
            static_cast<std::uint8_t>(i >> 16),
            static_cast<std::uint8_t>(i >> 8),
            static_cast<std::uint8_t>(i)};
}

proto::Ipv4 IpFor(std::uint8_t second, int index) {
    return {10, second, static_cast<std::uint8_t>(1 + index / 250), static_cast<std::uint8_t>(1 + index % 250)};
}

void FillPort(proto::DeviceConfig& c, int index, bool enabled) {
    auto p = c.port(index);
    p.setPortIndex(static_cast<std::uint8_t>(index));
    p.setPortEnabled(enabled);
    p.setNetMode(static_cast<std::uint8_t>(proto::NetMode::TcpServer));
    p.setLocalPort(static_cast<std::uint16_t>(8000 + index));
    p.setDestIp({10, 213, 0, 1});
    p.setDestPort(9000);
    p.setBaudRate(115200);
    p.setDataBits(8);
    p.setStopBits(1);
    p.setParity(static_cast<std::uint8_t>(proto::Parity::None));
    p.setPackLength(1024);
    p.setPackTimeout(10);
    p.setRetryCount(3);
}

}  // namespace

SimModule MakeCurrentModule(std::uint32_t seed, int index) {
    SimModule m;
    m.generation = proto::Generation::Current;
    m.mac = MacFor(seed, 0x00, index);
    // Stays within 2 to 20: seed 1 gives 3 at index 0 and 2 at index 18.
    m.version = static_cast<std::uint8_t>(2 + (seed + static_cast<std::uint32_t>(index)) % 19);
    auto& c = m.config;
    c.setDeviceType(1);
    c.setSerialNumber(static_cast<std::uint8_t>(index));
    c.setHardwareVersion(1);
    c.setSoftwareVersion(m.version);
    char name[24];
    // The remainder keeps the number to four digits, so index 12345 becomes SIM-C2345.
    std::snprintf(name, sizeof name, "SIM-C%04d", index % 10000);
    c.setModuleName(name);
    c.setModuleMac(m.mac);
    const proto::Ipv4 ip = IpFor(213, index);
    c.setModuleIp(ip);
    c.setGateway({ip[0], ip[1], 0, 254});
    c.setSubnetMask({255, 255, 0, 0});
    c.setLoginUser("admin");
    c.setLoginPassword("admin");
    FillPort(c, 0, false);
    FillPort(c, 1, true);
    // Must follow every setter, or the factory copy would lack the later values.
    m.factoryConfig = c;
    return m;
}

SimModule MakeLegacyModule(std::uint32_t seed, int index) {
    SimModule m;
    m.generation = proto::Generation::Legacy;
    m.mac = MacFor(seed, 0x5A, index);
    auto& r = m.legacy;
    char name[24];
    std::snprintf(name, sizeof name, "SIM-L%04d", index % 10000);
    r.setModuleName(name);
    r.setNetMode(static_cast<std::uint8_t>(proto::NetMode::TcpServer));
    const proto::Ipv4 ip = IpFor(214, index);
    r.setModuleIp(ip);
    r.setSubnetMask({255, 255, 0, 0});
    r.setGateway({ip[0], ip[1], 0, 254});
    r.setBaudRate(9600);
    r.setParity(static_cast<std::uint8_t>(proto::Parity::None));
    r.setDataBits(8);
    r.setStopBits(1);
    r.setPackTimeout(5);
    r.setLocalPort(502);
    r.setDestIp({10, 214, 0, 1});
    r.setDestPort(502);
    r.setRetryCount(3);
    r.setClearOnConnect(true);
    m.factoryLegacy = r;
    return m;
}

std::vector<SimModule> MakeModules(std::uint32_t seed, int currentCount, int legacyCount) {
    std::vector<SimModule> modules;
    // A negative count becomes 0 here; cast to size_t it would ask for a huge reservation. The
    // loops below then simply do not run.
    modules.reserve(static_cast<std::size_t>(std::max(0, currentCount) + std::max(0, legacyCount)));
    for (int i = 0; i < currentCount; ++i) modules.push_back(MakeCurrentModule(seed, i));
    for (int i = 0; i < legacyCount; ++i) modules.push_back(MakeLegacyModule(seed, i));
    return modules;
}

}  // namespace orb::sim
