// Doctor's look at the modules' serial data paths: a port in a client mode
// (TCP CLIENT, UDP CLIENT) whose destination is not this host sends its data
// somewhere else, so nothing here (orbtallix tty, probe) will ever hear it.
// The destination is tried as a local address (client/data_target.h).
#pragma once

#include <utility>
#include <vector>

#include "doctor/finding.h"
#include "protocol/mac.h"
#include "protocol/module_config.h"

namespace orb::doctor {

// One finding "client-elsewhere" per such port, naming the module, the port
// and where it connects; modules' other ports, server modes, and a second
// port that is off give none.
std::vector<Finding> CheckDataPaths(const std::vector<std::pair<proto::Mac, proto::ModuleConfig>>& modules);

}  // namespace orb::doctor
