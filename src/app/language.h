// The language of every text: Simplified Chinese or English, chosen once at
// start-up from the host's locale and read everywhere afterwards.
#pragma once

#include <QString>

namespace orb::app {

// 0 until the main window's initialisation decides it.
bool IsChinese();
// Written once on the UI thread before any worker exists (and by tests).
void SetIsChinese(bool chinese);

// The locale variables in the order POSIX consults them for messages.
struct LocaleEnv {
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};
LocaleEnv ProcessLocaleEnv();

// The first non-empty of LC_ALL, LC_MESSAGES, LANG decides: Chinese for
// zh_CN with any code set or modifier (zh_CN, zh_CN.UTF-8, zh_CN.GB18030),
// English for everything else, other Chinese regions included.
bool LocaleIsChinese(const LocaleEnv& env);
// The host's choice: the locale above on POSIX, the system default language
// id 2052 on Windows.
bool HostIsChinese();

// The text of a Chinese/English pair for the language in use (UTF-8 in).
QString Tr(const char* zh, const char* en);

}  // namespace orb::app
