#include "gui/trace.h"

// Debug messages are off unless the logging rules switch them on.
Q_LOGGING_CATEGORY(lcOrbTrace, "orbtallix.trace", QtInfoMsg)

namespace orb::gui {

void trace(const char* line) { qCDebug(lcOrbTrace).noquote() << line; }
void trace(const std::string& line) { trace(line.c_str()); }

}  // namespace orb::gui
