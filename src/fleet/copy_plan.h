// A plan that copies parts of one configuration (the one an operator has on
// screen) to many modules: the shared settings of the chosen parts, never
// what is each module's own (its name and addresses). Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "fleet/plan.h"
#include "protocol/mac.h"
#include "protocol/module_config.h"

namespace orb::fleet {

enum CopyPart : std::uint8_t {
    kCopyBasic = 1,  // the basic settings but name, IP, mask and gateway
    kCopyPort1 = 2,
    kCopyPort2 = 4,
};

// A part alone is written with its own command; several with the whole block.
// A legacy module takes Port 1's settings for its one port, and the basic
// settings its record has.
// No part, or no module, is a bad plan. The plan is checked as a file's would be.
orb::Result<Plan> CopyPlan(const proto::ModuleConfig& source, std::uint8_t parts, std::span<const proto::Mac> modules);
// The same plan as `orbtallix apply` reads it from a file, for a front end
// that hands the plan on (the browser page posts it to serve's apply).
orb::Result<config::Json> CopyPlanJson(const proto::ModuleConfig& source, std::uint8_t parts,
                                       std::span<const proto::Mac> modules);
// "basic", "port1", "port2" as a CopyPart, or 0.
std::uint8_t CopyPartNamed(std::string_view name);

}  // namespace orb::fleet
