// The window's .cfg files, as the core's file functions read and write them
// (config::CfgExtent::Leading): the raw 204-byte configuration block, no
// header, no checksum. Saving writes over the first 204 bytes of the file and
// keeps whatever follows them (the file is replaced atomically, and is its
// owner's only when the block holds a login password); loading uses the first
// 204 bytes and ignores the rest. Regular files only. Here: Qt's names in,
// a status the window words out.
#pragma once

#include <QString>

#include "protocol/module_config.h"

namespace orb::gui {

enum class CfgStatus {
    Ok,
    OpenFailed,   // cannot open (or create) the file, or it is no regular file
    WriteFailed,  // write, flush or close failed after opening
    ReadFailed,   // read failed after opening
    TooShort,     // fewer than 204 bytes in the file
};

// The name a save writes: the chosen name, with ".cfg" appended unless it
// already ends in it (any letter case).
QString cfgFileNameFor(const QString& chosen);

// Writes the configuration (a current block) at offset 0 without truncating
// the file; creates it when it does not exist.
CfgStatus saveCfgFile(const QString& path, const proto::ModuleConfig& config);

// Reads the first 204 bytes into *config, a current block. On any failure
// *config is untouched.
CfgStatus loadCfgFile(const QString& path, proto::ModuleConfig* config);
// The same for a caller that keeps the bare block.
CfgStatus loadCfgFile(const QString& path, proto::DeviceConfig* block);

}  // namespace orb::gui
