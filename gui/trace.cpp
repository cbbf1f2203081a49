#include "gui/trace.h"

#include <QElapsedTimer>

// Debug messages are off unless the logging rules switch them on.
Q_LOGGING_CATEGORY(lcOrbTrace, "orbtallix.trace", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOrbStartup, "orbtallix.startup", QtInfoMsg)

namespace orb::gui {

void trace(const char* line) { qCDebug(lcOrbTrace).noquote() << line; }
void trace(const std::string& line) { trace(line.c_str()); }

void startupMark(const char* phase) {
    if (!lcOrbStartup().isDebugEnabled()) return;
    static QElapsedTimer clock;  // started at the first mark, the program's first line
    if (!clock.isValid()) clock.start();
    qCDebug(lcOrbStartup).noquote() << QStringLiteral("startup: %1 ms %2")
                                           .arg(static_cast<double>(clock.nsecsElapsed()) / 1e6, 7, 'f', 1)
                                           .arg(QLatin1String(phase));
}

}  // namespace orb::gui
