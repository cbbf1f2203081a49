/*
 * Looks up interface words in the core's table; textIn() and utf8In() take the language from the
 * caller, so a worker can use a choice made earlier on the UI thread.
 */
#include "gui/texts.h"

#include "gui/language.h"

namespace orb::gui {
namespace {

config::Language languageOf(bool chinese) { return chinese ? config::Language::Chinese : config::Language::English; }

}  // namespace

const char* utf8In(Text id, bool chinese) { return config::UiTextIn(id, languageOf(chinese)); }

QString textIn(Text id, bool chinese) { return QString::fromUtf8(utf8In(id, chinese)); }

QString text(Text id) { return textIn(id, isChinese()); }

QString fieldName(Text label) { return QString::fromStdString(config::UiFieldName(label, languageOf(isChinese()))); }

}  // namespace orb::gui
