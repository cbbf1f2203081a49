// The network steps the module commands share: reading a module whose
// generation the MAC alone does not tell, and saying why an operation
// failed.
#pragma once

#include <string>

#include "cli/link.h"
#include "client/outcome.h"
#include "config/module_config.h"

namespace orb::cli {

// Read requests of both generations go out together over one socket and the
// first fitting answer ends the read, so a module of either generation
// answers as fast as a plain read and an absent one costs one quiet period
// (the engine's 4 x 500 ms). Shows a progress line while it waits.
client::Outcome<config::ModuleConfig> ReadModule(const NetSetup& setup, const proto::Mac& target);

// One line for standard error: "no answer from 02:0D:00:00:00:01 within 2 s",
// "bind error : 98 (Address already in use)".
std::string DescribeFailure(const client::Error& error, const proto::Mac& target, const NetSetup& setup);

// The configuration with the secret fields' bytes (the login password)
// zeroed: what a file written without --with-secrets holds.
config::ModuleConfig WithoutSecrets(config::ModuleConfig c);
// True when every byte of the secret fields is zero (nothing to hide, or
// hidden when the file was written).
bool SecretsBlank(const config::ModuleConfig& c);

config::ModuleConfig ToConfig(const client::ModuleConfig& c);
client::ModuleConfig ToClient(const config::ModuleConfig& c);

}  // namespace orb::cli
