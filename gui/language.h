// The language of every text: Simplified Chinese or English, chosen once at
// start-up from the host's locale and read everywhere afterwards.
#pragma once

namespace orb::gui {

// false until the main window decides it.
bool isChinese();
// Written once on the UI thread before any worker exists (and by tests).
void setChinese(bool chinese);

// The locale variables in the order POSIX consults them for messages.
struct LocaleEnv {
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};
LocaleEnv processLocaleEnv();

// The first non-empty of LC_ALL, LC_MESSAGES, LANG decides: Chinese for
// zh_CN with any code set or modifier (zh_CN, zh_CN.UTF-8, zh_CN.GB18030),
// English for everything else, other Chinese regions included.
bool localeIsChinese(const LocaleEnv& env);
// The host's choice: the locale above on POSIX, the system default language
// (Simplified Chinese, PRC) on Windows.
bool hostIsChinese();

}  // namespace orb::gui
