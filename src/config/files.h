// Configuration files. A .cfg file is the raw bytes: exactly 204 for a
// current module, 55 for a legacy one; the window's files hold a current
// block in their first 204 bytes (CfgExtent). A .json file is the JSON form.
// Writes are atomic: a temporary file in the same folder, flushed to disk,
// then renamed over the target, so a reader never sees half a file.
// A file that holds a login password is readable by its owner only (0600).
// Only regular files are read or replaced: a FIFO or a device would block or
// be swapped for a file. Errors name the file and give the system's reason.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/json_form.h"
#include "config/module_config.h"
#include "config/result.h"

namespace orb::config {

// Who may read a file the tool writes.
enum class FileAccess {
    Usual,      // new: 0666 less the umask; replacing a file: its mode
    OwnerOnly,  // holds a secret: new 0600; replacing a file: its mode only when that is no wider
};

// The permission bits a written file gets: `existing` is the mode of the file
// it replaces (nullopt: none), `fresh` what a new file gets by the umask.
unsigned FileModeFor(FileAccess access, std::optional<unsigned> existing, unsigned fresh);

// OwnerOnly when any byte of the configuration's login password is non-zero.
FileAccess AccessFor(const ModuleConfig& config);

// The configuration with the secret fields' bytes (the login password)
// zeroed: what a file or capture written without secrets holds.
ModuleConfig WithoutSecrets(ModuleConfig config);
// True when some secret field holds a non-zero byte.
bool HoldsSecrets(const ModuleConfig& config);

// How much of a .cfg file the configuration is.
enum class CfgExtent {
    Whole,    // all of it, 204 or 55 bytes; a write replaces the file (the command line's files)
    Leading,  // a current block in the first 204 bytes: a read ignores what follows it and a
              // write keeps it, so a longer file made elsewhere survives (the window's Save and Load)
};

// Which step of a file operation failed, for a front end that words its own
// messages (the window): opening (no such file or folder, not a regular file,
// no permission), reading or writing after that, or a size that holds no
// configuration.
enum class FileFailure { Open, Read, Write, Size };

// ".cfg" appended unless the name ends in it already (any letter case): the
// name the window's Save writes.
std::string CfgFileNameFor(std::string chosen);

// `failure`, when given, is set when the result is an error.
Result<ModuleConfig> ReadCfgFile(const std::filesystem::path& path, CfgExtent extent = CfgExtent::Whole,
                                 FileFailure* failure = nullptr);
// With the password (OwnerOnly when it is set): callers that withhold it pass
// WithoutSecrets(config). Leading takes a current block only.
Status WriteCfgFile(const std::filesystem::path& path, const ModuleConfig& config, CfgExtent extent = CfgExtent::Whole,
                    FileFailure* failure = nullptr);

Result<ModuleConfig> ReadJsonFile(const std::filesystem::path& path, const ImportOptions& options = {});
Status WriteJsonFile(const std::filesystem::path& path, const ModuleConfig& config, const ExportOptions& options = {});

// By the name's ending: ".json" (any letter case) is JSON, anything else raw
// bytes. A raw file is taken whole; with a base it must be of the base's
// generation.
Result<ModuleConfig> ReadConfigFile(const std::filesystem::path& path, const ImportOptions& options = {});
Status WriteConfigFile(const std::filesystem::path& path, const ModuleConfig& config,
                       const ExportOptions& options = {});

// The building blocks. ReadWholeFile refuses files over 1 MiB (no
// configuration comes near that). Both readers refuse anything but a regular
// file before reading from it.
Result<std::string> ReadWholeFile(const std::filesystem::path& path);
// At most `count` bytes from the start of the file (fewer when it is shorter).
Result<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t count);
// Replaces the file atomically; a symbolic link keeps pointing at the file it
// named, and an existing file the process may not write is left alone.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                           FileAccess access = FileAccess::Usual);
// `start` over the first bytes of the file and whatever a longer existing file
// holds after them, replaced atomically (the window's save).
Status WriteFileStart(const std::filesystem::path& path, std::string_view start, FileAccess access);
// A stream written from the start (a capture that grows while it runs):
// created, or an existing file emptied; with OwnerOnly its mode is narrowed
// before anything is written. Pipes and devices are written as they are.
Result<std::FILE*> OpenStreamForWriting(const std::filesystem::path& path, FileAccess access);

}  // namespace orb::config
