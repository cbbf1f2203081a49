// A fix in the window's words: the module to read, then on which page which
// field gets which value, and the button that writes it, in the language
// given. The window and the browser page show the same sentence; a host
// command and plain advice stay as the core words them.
#pragma once

#include <string>

#include "config/fix.h"
#include "config/ui_texts.h"

namespace orb::config {

std::string FixWords(const Fix& fix, Language language);

}  // namespace orb::config
