// The device list's view of a search row.
#pragma once

#include <QStringList>
#include <string>

#include "protocol/search_answer.h"

namespace orb::app {

// The cells of a device-list row: name, IP, MAC, version. Names come as the
// module sent them: UTF-8 when they are valid UTF-8, otherwise the modules'
// Chinese code page.
QStringList RowTexts(const proto::SearchRow& row);
QString ModuleText(const std::string& bytes);

}  // namespace orb::app
