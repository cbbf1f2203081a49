// Doctor's look at the modules' serial data paths: a port in a client mode
// (TCP CLIENT, UDP CLIENT) whose destination is not this host sends its data
// somewhere else, so nothing here (orbtallix tty, probe) will ever hear it.
// POSIX: the destination is tried as a local address.
#pragma once

#include <utility>
#include <vector>

#include "config/module_config.h"
#include "doctor/finding.h"
#include "protocol/mac.h"

namespace orb::doctor {

// One finding "client-elsewhere" per such port, naming the module, the port
// and where it connects; modules' other ports, server modes, and a second
// port that is off give none.
std::vector<Finding> CheckDataPaths(const std::vector<std::pair<proto::Mac, config::ModuleConfig>>& modules);

}  // namespace orb::doctor
