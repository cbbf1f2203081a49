// Debug trace lines ("InitInstance.", "OnInitDialog.", the transport's "7"
// and "ip:..." lines). Silent unless switched on with
// QT_LOGGING_RULES="orbtallix.trace=true".
#pragma once

#include <QLoggingCategory>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcOrbTrace)

namespace orb::gui {

void trace(const char* line);  // thread-safe
void trace(const std::string& line);

}  // namespace orb::gui
