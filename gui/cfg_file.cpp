/*
 * Adapts the configuration file functions to Qt: names go in as QString, and a base::FileFailure
 * comes back as a CfgStatus. Reading and writing both pass CfgExtent::Leading, and the bare-block
 * loader goes through the ModuleConfig one, so both report failures alike.
 */
#include "gui/cfg_file.h"

#include <QFile>
#include <filesystem>

#include "config/files.h"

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

}  // namespace

QString cfgFileNameFor(const QString& chosen) {
    return QString::fromStdString(config::CfgFileNameFor(chosen.toStdString()));
}

CfgStatus saveCfgFile(const QString& path, const proto::ModuleConfig& config) {
    base::FileFailure failure{};
    if (config::WriteCfgFile(fsPath(path), config, config::CfgExtent::Leading, &failure)) return CfgStatus::Ok;
    // Only a failed open is told apart; whatever else stops the save is reported as WriteFailed.
    return failure == base::FileFailure::Open ? CfgStatus::OpenFailed : CfgStatus::WriteFailed;
}

CfgStatus loadCfgFile(const QString& path, proto::ModuleConfig* config) {
    base::FileFailure failure{};
    const auto loaded = config::ReadCfgFile(fsPath(path), config::CfgExtent::Leading, &failure);
    if (!loaded) {
        switch (failure) {
            case base::FileFailure::Size: return CfgStatus::TooShort;
            case base::FileFailure::Read: return CfgStatus::ReadFailed;
            default: return CfgStatus::OpenFailed;
        }
    }
    *config = std::move(*loaded);
    return CfgStatus::Ok;
}

CfgStatus loadCfgFile(const QString& path, proto::DeviceConfig* block) {
    proto::ModuleConfig loaded;
    const CfgStatus status = loadCfgFile(path, &loaded);
    // current() is dereferenced only after Ok, when the load has filled in a current block;
    // otherwise *block keeps its old contents.
    if (status == CfgStatus::Ok) *block = *loaded.current();
    return status;
}

}  // namespace orb::gui
