// Configuration files. A .cfg file is the raw bytes: exactly 204 for a
// current module, 55 for a legacy one; the window's files hold a current
// block in their first 204 bytes (CfgExtent). A .json file is the JSON form.
// They are read and written through config/file_io.h: atomic, regular files
// only, errors that name the file and the system's reason. A file that holds
// a login password is readable by its owner only (0600).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"
#include "config/json_form.h"
#include "protocol/module_config.h"

namespace orb::config {

// OwnerOnly when any byte of the configuration's login password is non-zero.
base::FileAccess AccessFor(const proto::ModuleConfig& config);

// The configuration with the secret fields' bytes (the login password)
// zeroed: what a file or capture written without secrets holds.
proto::ModuleConfig WithoutSecrets(proto::ModuleConfig config);
// True when some secret field holds a non-zero byte.
bool HoldsSecrets(const proto::ModuleConfig& config);

// How much of a .cfg file the configuration is.
enum class CfgExtent {
    Whole,    // all of it, 204 or 55 bytes; a write replaces the file (the command line's files)
    Leading,  // a current block in the first 204 bytes: a read ignores what follows it and a
              // write keeps it, so a longer file made elsewhere survives (the window's Save and Load)
};

// ".cfg" appended unless the name ends in it already (any letter case): the
// name the window's Save writes.
std::string CfgFileNameFor(std::string chosen);

// `failure`, when given, is set when the result is an error.
Result<proto::ModuleConfig> ReadCfgFile(const std::filesystem::path& path, CfgExtent extent = CfgExtent::Whole,
                                        base::FileFailure* failure = nullptr);
// A .cfg file's bytes, taken whole (a file sent rather than saved).
Result<proto::ModuleConfig> CfgFromBytes(std::string_view bytes);
// With the password (OwnerOnly when it is set): callers that withhold it pass
// WithoutSecrets(config). Leading takes a current block only.
Status WriteCfgFile(const std::filesystem::path& path, const proto::ModuleConfig& config,
                    CfgExtent extent = CfgExtent::Whole, base::FileFailure* failure = nullptr);

// Success when the configuration is of the generation wanted; otherwise the
// error "WHERE: holds a legacy module's configuration, not a current one".
Status OfGeneration(const proto::ModuleConfig& config, proto::Generation wanted, std::string_view where);

Result<proto::ModuleConfig> ReadJsonFile(const std::filesystem::path& path, const ImportOptions& options = {});
Status WriteJsonFile(const std::filesystem::path& path, const proto::ModuleConfig& config,
                     const ExportOptions& options = {});

// By the name's ending: ".json" (any letter case) is JSON, anything else raw
// bytes. A raw file is taken whole; with a base it must be of the base's
// generation.
Result<proto::ModuleConfig> ReadConfigFile(const std::filesystem::path& path, const ImportOptions& options = {});
Status WriteConfigFile(const std::filesystem::path& path, const proto::ModuleConfig& config,
                       const ExportOptions& options = {});

}  // namespace orb::config
