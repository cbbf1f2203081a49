// Modules described in a JSON file, for scenarios that a seed cannot give
// (a given MAC, name, version byte position or a whole block).
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "config/fields.h"
#include "config/text_codec.h"
#include "protocol/ipv4.h"
#include "protocol/mac.h"
#include "sim/module.h"

namespace orb::sim {

namespace {

// The entry number is the zero-based place in the list, so the second module reports as "module 1:
// ...". It throws a std::runtime_error, which passes through the JSON handler in ModulesFromJson
// unchanged.
[[noreturn]] void Fail(std::size_t entry, const std::string& what) {
    throw std::runtime_error("module " + std::to_string(entry) + ": " + what);
}

// A name as a person writes it (UTF-8 in the file), stored in the modules'
// code page as the tool would write it.
std::string ModuleName(std::size_t entry, const nlohmann::json& j) {
    // A name that is not a JSON string throws out of get() as a JSON exception. The 20-byte limit
    // is checked by the caller on the encoded text, so ten characters of two bytes each just fit.
    const auto encoded = config::EncodeModuleText(j.at("name").get<std::string>());
    if (!encoded) Fail(entry, "name: " + encoded.error().message);
    return *encoded;
}

proto::Mac ParseMac(std::size_t entry, const std::string& text) {
    // Strict here, unlike the device list's lenient reading: a typo in a test
    // scenario should fail loudly.
    if (text.size() != 17) Fail(entry, "mac must look like 02:00:00:00:00:01");
    // Seventeen characters are six pairs and five colons, so indexes 2, 5, 8, 11 and 14 must be
    // colons and the rest hex digits of either case. The cast matters because isxdigit is
    // undefined for a negative char.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool sep = i % 3 == 2;
        const char c = text[i];
        if (sep ? c != ':' : !std::isxdigit(static_cast<unsigned char>(c)))
            Fail(entry, "mac must look like 02:00:00:00:00:01");
    }
    return proto::MacFromRowText(text);
}

proto::Ipv4 ParseIp(std::size_t entry, const std::string& text) {
    const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(text);
    if (!ip) Fail(entry, "ip is not a dotted IPv4 address: " + text);
    return *ip;
}

std::vector<std::uint8_t> ParseHex(std::size_t entry, const std::string& text, std::size_t expected) {
    // Checking the length first keeps each substr below inside the text. A 55-byte record needs
    // exactly 110 digits, with no spaces or prefix.
    if (text.size() != expected * 2) Fail(entry, "configHex must hold " + std::to_string(expected) + " bytes");
    std::vector<std::uint8_t> out(expected);
    for (std::size_t i = 0; i < expected; ++i) {
        const std::string pair = text.substr(2 * i, 2);
        // Both digits are checked because stoul alone would take "+5" or " 5" and would stop
        // quietly after the 5 in "5g". A pair such as "a0" becomes 160.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            Fail(entry, "configHex holds a non-hex character");
        out[i] = static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16));
    }
    return out;
}

// "set": {"port1.localPort": 8001, "port1.mode": "TCP CLIENT", ...}: fields
// by the names the command line uses, through the same rules.
void ApplySettings(std::size_t entry, const nlohmann::json& j, SimModule& m) {
    if (!j.contains("set")) return;
    const nlohmann::json& set = j.at("set");
    if (!set.is_object()) Fail(entry, "set must be an object of field names and values");
    // The settings go into a separate value that is written back once all of them are accepted. It
    // is built from the record of the module's generation, which is why the same test below can
    // dereference legacy() or current() directly.
    proto::ModuleConfig value = m.isLegacy() ? proto::ModuleConfig(m.legacy) : proto::ModuleConfig(m.config);
    // nlohmann::json keeps an object's keys sorted, so the fields are applied in the order of
    // their names and not as written in the file.
    for (const auto& [name, v] : set.items()) {
        // A string is taken without its quotes, which dump() would add. The number 8001 becomes
        // the text "8001", so both spellings reach the same field rule.
        const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
        const orb::Status status = config::Set(value, name, text);
        if (!status.ok()) Fail(entry, "set: " + status.error().message);
    }
    if (m.isLegacy()) {
        m.legacy = *value.legacy();
    } else {
        m.config = *value.current();
    }
}

// Builds one module by laying the entry's settings over a generated one. The order decides what
// wins: identity first, then name and address, then a whole block, then "set", and the factory
// copy last.
SimModule FromEntry(std::size_t entry, const nlohmann::json& j) {
    if (!j.is_object()) Fail(entry, "not an object");
    const std::string generation = j.value("generation", std::string("current"));
    if (generation != "current" && generation != "legacy") Fail(entry, "generation must be current or legacy");
    const bool legacy = generation == "legacy";
    // The seed is fixed, so whatever an entry leaves out depends on its generation and its place
    // in the list and stays the same from run to run.
    SimModule m =
        legacy ? MakeLegacyModule(0x0515, static_cast<int>(entry)) : MakeCurrentModule(0x0515, static_cast<int>(entry));
    if (j.contains("mac")) m.mac = ParseMac(entry, j.at("mac").get<std::string>());
    if (j.contains("version")) m.version = static_cast<std::uint8_t>(j.at("version").get<int>());
    if (j.contains("searchLength")) {
        const int l = j.at("searchLength").get<int>();
        // The range is checked before the cast to a byte, where 256 would wrap to 0.
        if (l < 0 || l > 255) Fail(entry, "searchLength must be 0 to 255");
        m.searchLength = static_cast<std::uint8_t>(l);
    }
    if (j.contains("rebootMs")) {  // this module's silence after a write; a huge one: it never comes back
        // Read as a wide integer so that a large number reaches the range check; the upper limit,
        // one day in milliseconds, still fits an int. The -1 that selects the behaviour's value
        // cannot be written here.
        const long long ms = j.at("rebootMs").get<long long>();
        if (ms < 0 || ms > 86400000) Fail(entry, "rebootMs must be 0 to 86400000");
        m.rebootMs = static_cast<int>(ms);
    }
    if (j.contains("serial")) {
        const nlohmann::json& serial = j.at("serial");
        if (!serial.is_object()) Fail(entry, "serial must be an object such as {\"port1\": \"loopback\"}");
        for (const auto& [key, value] : serial.items()) {
            // Index 2 marks a key that names no port. A legacy module has one line, so "port2" is
            // refused for it too.
            const std::size_t port = key == "port1" ? 0 : key == "port2" ? 1 : 2;
            if (port == 2 || (legacy && port == 1)) Fail(entry, "serial: no port " + key + " on this module");
            // "none" parses to a Silent device, not to an empty optional, so only text that cannot
            // be read ends in the error.
            const auto device = ParseSerialDevice(value.get<std::string>());
            if (!device) Fail(entry, "serial." + key + ": use none, loopback or a framing such as 9600 8N1");
            m.serial[port] = device;
        }
    }
    if (legacy) {
        auto& r = m.legacy;
        if (j.contains("name") && r.setModuleName(ModuleName(entry, j)) != proto::TextResult::Ok)
            Fail(entry, "name longer than 20 bytes");
        if (j.contains("ip")) r.setModuleIp(ParseIp(entry, j.at("ip").get<std::string>()));
        if (j.contains("configHex")) {
            auto bytes = ParseHex(entry, j.at("configHex").get<std::string>(), proto::kLegacyConfigSize);
            std::copy(bytes.begin(), bytes.end(), r.bytes().begin());
        }
    } else {
        auto& c = m.config;
        // The block gets the same MAC and version as the search answer, so a read and a search
        // agree. A configHex further down replaces them in the block, while m.mac stays the
        // address the module answers to.
        c.setModuleMac(m.mac);
        c.setSoftwareVersion(m.version);
        if (j.contains("name") && c.setModuleName(ModuleName(entry, j)) != proto::TextResult::Ok)
            Fail(entry, "name longer than 20 bytes");
        if (j.contains("ip")) c.setModuleIp(ParseIp(entry, j.at("ip").get<std::string>()));
        if (j.contains("configHex")) {
            // ParseHex returns exactly the block's size, so this copy covers all of it, including
            // a name or address set just above.
            auto bytes = ParseHex(entry, j.at("configHex").get<std::string>(), proto::kDeviceConfigSize);
            std::copy(bytes.begin(), bytes.end(), c.bytes().begin());
        }
    }
    ApplySettings(entry, j, m);
    if (legacy) {
        m.factoryLegacy = m.legacy;
    } else {
        // Taken after every setting, so a factory reset brings back the module as the entry
        // describes it and not the generated defaults.
        m.factoryConfig = m.config;
    }
    return m;
}

}  // namespace

std::vector<SimModule> ModulesFromJson(const std::string& jsonText) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("not valid JSON: ") + e.what());
    }
    // An object without "modules" gives an empty list and no error, while a bare array is used as
    // it is. A lone number or string is refused below.
    const nlohmann::json& list = doc.is_object() ? doc.value("modules", nlohmann::json::array()) : doc;
    if (!list.is_array()) throw std::runtime_error("expected an array of modules");
    std::vector<SimModule> modules;
    try {
        // The first bad entry throws, so a caller gets the full list or none of it.
        for (std::size_t i = 0; i < list.size(); ++i) modules.push_back(FromEntry(i, list[i]));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("bad module entry: ") + e.what());
    }
    return modules;
}

std::vector<SimModule> LoadModulesFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    // An empty file leaves the text empty, and the parser then reports it as invalid JSON.
    text << in.rdbuf();
    return ModulesFromJson(text.str());
}

}  // namespace orb::sim
