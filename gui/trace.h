// Debug trace lines ("InitInstance.", "OnInitDialog.", the transport's "7"
// and "ip:..." lines). Silent unless switched on with
// QT_LOGGING_RULES="orbtallix.trace=true".
#pragma once

#include <QLoggingCategory>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcOrbTrace)
Q_DECLARE_LOGGING_CATEGORY(lcOrbStartup)

namespace orb::gui {

void trace(const char* line);  // thread-safe
void trace(const std::string& line);
// What the start-up spends its time on: "startup: <ms since main> <phase>",
// silent unless QT_LOGGING_RULES="orbtallix.startup=true"
// (scripts/bench-startup.sh prints them). UI thread only.
void startupMark(const char* phase);

}  // namespace orb::gui
