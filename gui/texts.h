// The window's words, read from the core's bilingual table (config/ui_texts.h)
// in the language in use.
#pragma once

#include <QString>

#include "config/ui_texts.h"

namespace orb::gui {

using Text = config::UiText;

// The text in the language in use.
QString text(Text id);
// The text in the language given.
QString textIn(Text id, bool chinese);
// The raw UTF-8 form of the language given, for byte-limited formatting.
const char* utf8In(Text id, bool chinese);
// A label's text without its trailing colon: the field's name in a refusal.
QString fieldName(Text label);

}  // namespace orb::gui
