// Configuration files. A .cfg file is the raw bytes: exactly 204 for a
// current module, 55 for a legacy one. A .json file is the JSON form.
// Writes are atomic: a temporary file in the same folder, flushed to disk,
// then renamed over the target, so a reader never sees half a file.
// Errors name the file and give the system's reason.
#pragma once

#include <filesystem>
#include <string_view>

#include "config/json_form.h"
#include "config/module_config.h"
#include "config/result.h"

namespace orb::config {

Result<ModuleConfig> ReadCfgFile(const std::filesystem::path& path);
Status WriteCfgFile(const std::filesystem::path& path, const ModuleConfig& config);

Result<ModuleConfig> ReadJsonFile(const std::filesystem::path& path, const ImportOptions& options = {});
Status WriteJsonFile(const std::filesystem::path& path, const ModuleConfig& config, const ExportOptions& options = {});

// By the name's ending: ".json" (any letter case) is JSON, anything else raw
// bytes. A raw file is taken whole; with a base it must be of the base's
// generation.
Result<ModuleConfig> ReadConfigFile(const std::filesystem::path& path, const ImportOptions& options = {});
Status WriteConfigFile(const std::filesystem::path& path, const ModuleConfig& config, const ExportOptions& options = {});

// The building blocks. ReadWholeFile refuses files over 1 MiB (no
// configuration comes near that; it keeps a wrong path such as a device
// from being read forever).
Result<std::string> ReadWholeFile(const std::filesystem::path& path);
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace orb::config
