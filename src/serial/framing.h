// A serial line's framing (rate, data bits, stop bits, parity) as a value,
// read from and written to a module's port through the configuration's
// field table, so the port's write rules stay in one place.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "protocol/framing.h"
#include "protocol/module_config.h"
#include "protocol/port_config.h"

namespace orb::serial {

// The line settings in the bytes' own coding, shared with the protocol layer.
using Framing = proto::Framing;

// "115200 8N1", "9600 7E2".
inline std::string Describe(const Framing& f) { return proto::FormatFraming(f); }

// True when the module's baud list holds this rate.
bool RateSupported(std::uint32_t baud);

// The group of a port's fields: "port1" (record 1) or "port2" (record 0)
// for a current module, "" for a legacy module's single port.
std::string PortGroup(proto::Generation g, int port);
// "port1.baudRate", or "baudRate" for a legacy module.
std::string PortField(proto::Generation g, int port, std::string_view key);

// The port's framing as the module stores it.
Framing ReadFraming(const proto::ModuleConfig& c, int port);
// Changes only the framing fields of the port, each through config::Set;
// refused (and the configuration untouched) when one is not allowed.
orb::Status WriteFraming(proto::ModuleConfig& c, int port, const Framing& f);

// The module's write command for its port: 6 for "Port 1" (record 1), 7 for
// "Port 2" (record 0); a legacy module takes only the full write, 1.
std::uint8_t PortWriteCommand(proto::Generation g, int port);

}  // namespace orb::serial
