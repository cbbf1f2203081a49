#include "gui/cfg_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <string_view>

#include "config/files.h"
#include "config/module_config.h"

namespace orb::gui {
namespace {

// The name as the system's file functions take it, as QFile would pass it.
std::filesystem::path fsPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Which message a failed save gets: nothing could be opened (no folder, not a
// file, not writable), or writing went wrong after that.
CfgStatus saveFailure(const QString& path) {
    const QFileInfo target(path);
    if (target.exists()) return target.isFile() && target.isWritable() ? CfgStatus::WriteFailed : CfgStatus::OpenFailed;
    const QFileInfo folder(target.absolutePath());
    return folder.isDir() && folder.isWritable() ? CfgStatus::WriteFailed : CfgStatus::OpenFailed;
}

}  // namespace

QString cfgFileNameFor(const QString& chosen) {
    static const QString kSuffix = QStringLiteral(".cfg");
    if (chosen.endsWith(kSuffix, Qt::CaseInsensitive)) return chosen;
    return chosen + kSuffix;
}

CfgStatus saveCfgFile(const QString& path, const proto::DeviceConfig& config) {
    // The block over the first bytes, a longer file's tail kept, replaced
    // atomically; a block that holds a password makes the file its owner's only.
    const std::string_view block(reinterpret_cast<const char*>(config.data()), proto::DeviceConfig::size());
    const auto written = config::WriteFileStart(fsPath(path), block, config::AccessFor(config::ModuleConfig(config)));
    return written ? CfgStatus::Ok : saveFailure(path);
}

CfgStatus loadCfgFile(const QString& path, proto::DeviceConfig* config) {
    // Regular files only: a FIFO chosen by mistake must not hang the window.
    const auto bytes = config::ReadFileStart(fsPath(path), proto::DeviceConfig::size());
    if (!bytes) return CfgStatus::OpenFailed;
    if (bytes->size() < proto::DeviceConfig::size()) return CfgStatus::TooShort;
    proto::DeviceConfig::Bytes block{};
    std::copy(bytes->begin(), bytes->end(), block.begin());
    *config = proto::DeviceConfig(block);
    return CfgStatus::Ok;
}

}  // namespace orb::gui
