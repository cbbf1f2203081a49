/*
 * Translates between a module's stored configuration bytes and a Framing value. Reading looks up
 * each field by name and decodes its number directly, while writing goes through config::Set as
 * text, so that the write rules apply. PortField builds the names for both directions, which keeps
 * the difference between legacy and current modules in one place.
 */
#include "serial/framing.h"

#include <algorithm>

#include "config/fields.h"
#include "config/write_rules.h"

namespace orb::serial {

namespace {

// The stored number of a field (little-endian, as every numeric field).
std::uint32_t Raw(const proto::ModuleConfig& c, const std::string& name) {
    // An unknown name reads as 0 rather than as an error.
    const config::Field* f = config::FindField(c.generation(), name);
    if (f == nullptr) return 0;
    std::uint32_t v = 0;
    const auto bytes = c.bytes().subspan(f->offset, std::min<std::size_t>(f->width, 4));
    // Goes from the last byte to the first, so the first ends up lowest: 00 C2 01 00 gives
    // 0x0001C200, which is 115200. At most four bytes of a wider field are read.
    for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

}  // namespace

bool RateSupported(std::uint32_t baud) { return proto::BaudIndexOf(baud).has_value(); }

std::string PortGroup(proto::Generation g, int port) {
    if (g == proto::Generation::Legacy) return "";
    // Any port number other than 2 means port1.
    return port == 2 ? "port2" : "port1";
}

std::string PortField(proto::Generation g, int port, std::string_view key) {
    const std::string group = PortGroup(g, port);
    return group.empty() ? std::string(key) : group + "." + std::string(key);
}

Framing ReadFraming(const proto::ModuleConfig& c, int port) {
    const auto g = c.generation();
    Framing f;
    f.baudRate = Raw(c, PortField(g, port, "baudRate"));
    f.dataBits = static_cast<std::uint8_t>(Raw(c, PortField(g, port, "dataBits")));
    f.stopBits = static_cast<std::uint8_t>(Raw(c, PortField(g, port, "stopBits")));
    f.parity = static_cast<std::uint8_t>(Raw(c, PortField(g, port, "parity")));
    return f;
}

orb::Status WriteFraming(proto::ModuleConfig& c, int port, const Framing& f) {
    const auto g = c.generation();
    const auto parity = static_cast<std::size_t>(f.parity);
    // Checked before the number is used as an index into the parity names below.
    if (parity >= config::kParityNames.size()) {
        return InvalidError(PortField(g, port, "parity") + ": " + std::to_string(parity) + " is not a parity");
    }
    // The fields are set in a copy, so a refusal at the third field does not leave the first two
    // changed in c.
    proto::ModuleConfig next = c;
    const std::pair<std::string_view, std::string> values[] = {
        {"baudRate", std::to_string(f.baudRate)},
        {"dataBits", std::to_string(f.dataBits)},
        {"stopBits", std::to_string(f.stopBits)},
        {"parity", std::string(config::kParityNames[parity])},
    };
    for (const auto& [key, text] : values) {
        if (auto s = config::Set(next, PortField(g, port, key), text); !s) return s;
    }
    c = next;
    return orb::Success();
}

std::uint8_t PortWriteCommand(proto::Generation g, int port) {
    if (g == proto::Generation::Legacy) return config::WriteAllScope().command;
    // The lookup is dereferenced directly, so the write-scope table must hold both names.
    return config::FindWriteScope(port == 2 ? "port2" : "port1")->command;
}

}  // namespace orb::serial
