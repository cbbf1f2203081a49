// A fix in the window's words: the module to read, then on which page which
// field gets which value, and the button that writes it, in the language
// given. A host command and plain advice stay as the core words them.
#pragma once

#include <QString>

#include "config/fix.h"

namespace orb::gui {

QString fixText(const config::Fix& fix, bool chinese);

}  // namespace orb::gui
