// The network steps the module commands share: reading a module whose
// generation the MAC alone does not tell, and saying why an operation
// failed.
#pragma once

#include <string>

#include "base/result.h"
#include "cli/commands.h"
#include "cli/link.h"
#include "protocol/module_config.h"

namespace orb::cli {

// Read requests of both generations go out together over one socket and the
// first fitting answer ends the read, so a module of either generation
// answers as fast as a plain read and an absent one costs one quiet period
// (the engine's 4 x 500 ms). Shows a progress line while it waits. With
// several adapters it asks on each at once, and `setup` is narrowed to the
// adapter whose answer was believed: everything the command sends after it
// goes out there (a write carries that adapter's MAC). A job of the
// command's runner (cli/job.h): it waits for a port another program holds.
orb::Result<proto::ModuleConfig> ReadModule(const Command& self, NetSetup& setup, const proto::Mac& target);

// One line for standard error: "no answer from 02:0D:00:00:00:01 within 2 s",
// "bind error : 98 (Address already in use)".
std::string DescribeFailure(const orb::Error& error, const proto::Mac& target, const NetSetup& setup);

// True when every byte of the secret fields is zero (nothing to hide, or
// hidden when the file was written).
bool SecretsBlank(const proto::ModuleConfig& c);

// FILE.cfg or FILE.json as read -o and convert write it. Without secrets the
// password is left out (null in JSON, zeros in a .cfg); a .cfg that thereby
// loses a password says so on standard error, with the way to keep it. A file
// that holds the password is created readable by its owner only.
orb::Status WriteOutputFile(const Command& self, const std::string& path, const proto::ModuleConfig& c,
                            bool withSecrets);

}  // namespace orb::cli
