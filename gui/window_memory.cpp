/*
 * Stores a widget's geometry as one byte array under a fixed settings key and applies it again,
 * putting the old size back when Qt refuses the bytes.
 */
#include "gui/window_memory.h"

#include <QByteArray>
#include <QSettings>
#include <QWidget>

namespace orb::gui {
namespace {

const QString kGeometryKey = QStringLiteral("mainWindow/geometry");

}  // namespace

void restoreWindowGeometry(QWidget& window, QSettings& settings) {
    const QByteArray saved = settings.value(kGeometryKey).toByteArray();
    if (saved.isEmpty()) return;
    const QSize before = window.size();
    if (!window.restoreGeometry(saved)) window.resize(before);
}

void saveWindowGeometry(const QWidget& window, QSettings& settings) {
    settings.setValue(kGeometryKey, window.saveGeometry());
    // Written out now, not at a later time chosen by QSettings.
    settings.sync();
}

}  // namespace orb::gui
