#include "app/trace.h"

// Debug messages are off unless the logging rules switch them on.
Q_LOGGING_CATEGORY(lcOrbTrace, "orbtallix.trace", QtInfoMsg)

namespace orb::app {

void Trace(const char* line) { qCDebug(lcOrbTrace).noquote() << line; }
void Trace(const std::string& line) { Trace(line.c_str()); }

}  // namespace orb::app
