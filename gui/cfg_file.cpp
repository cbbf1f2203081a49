#include "gui/cfg_file.h"

#include <QFile>

namespace orb::gui {

QString cfgFileNameFor(const QString& chosen) {
    static const QString kSuffix = QStringLiteral(".cfg");
    if (chosen.endsWith(kSuffix, Qt::CaseInsensitive)) return chosen;
    return chosen + kSuffix;
}

CfgStatus saveCfgFile(const QString& path, const proto::DeviceConfig& config) {
    QFile file(path);
    // ReadWrite without Truncate: an existing longer file keeps its tail.
    if (!file.open(QIODevice::ReadWrite)) return CfgStatus::OpenFailed;
    const auto size = static_cast<qint64>(proto::DeviceConfig::size());
    // A freshly opened file stands at offset 0.
    bool ok = file.write(reinterpret_cast<const char*>(config.data()), size) == size;
    ok = ok && file.flush();
    file.close();  // a failing close shows in error()
    if (!ok || file.error() != QFileDevice::NoError) return CfgStatus::WriteFailed;
    return CfgStatus::Ok;
}

CfgStatus loadCfgFile(const QString& path, proto::DeviceConfig* config) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return CfgStatus::OpenFailed;
    proto::DeviceConfig::Bytes bytes{};
    const auto size = static_cast<qint64>(bytes.size());
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(bytes.data()) + got, size - got);
        if (n < 0) return CfgStatus::ReadFailed;
        if (n == 0) break;
        got += n;
    }
    if (got < size) return CfgStatus::TooShort;
    *config = proto::DeviceConfig(bytes);
    return CfgStatus::Ok;
}

}  // namespace orb::gui
