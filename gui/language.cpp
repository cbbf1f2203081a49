/*
 * Holds the process-wide language flag and works out the host's choice from locale variables or
 * the system's setting. hostIsChinese() only reports; the flag changes through setChinese() alone.
 */
#include "gui/language.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <QLocale>
#endif

namespace orb::gui {
namespace {
// Relaxed access is enough because no other data is published through this flag.
std::atomic<bool> g_chinese{false};
}

bool isChinese() { return g_chinese.load(std::memory_order_relaxed); }
void setChinese(bool chinese) { g_chinese.store(chinese, std::memory_order_relaxed); }

LocaleEnv processLocaleEnv() { return {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")}; }

bool localeIsChinese(const LocaleEnv& env) {
    const char* chosen = nullptr;
    for (const char* v : {env.lcAll, env.lcMessages, env.lang}) {
        if (v && *v) {
            chosen = v;
            break;
        }
    }
    // With LC_ALL=C and LANG=zh_CN.UTF-8, "C" is chosen and the answer is English; LANG is not
    // consulted.
    if (!chosen) return false;
    const std::string_view locale(chosen);
    constexpr std::string_view kZhCn = "zh_CN";
    if (locale.substr(0, kZhCn.size()) != kZhCn) return false;
    // Only the territory CN: "zh_CN", "zh_CN.<codeset>", "zh_CN@<modifier>".
    return locale.size() == kZhCn.size() || locale[kZhCn.size()] == '.' || locale[kZhCn.size()] == '@';
}

bool hostIsChinese() {
#ifdef _WIN32
    constexpr LANGID kChinesePrc = 2052;
    return GetSystemDefaultLangID() == kChinesePrc;
#elif defined(__APPLE__)
    // Programs started from the Finder get no locale variables.
    const LocaleEnv env = processLocaleEnv();
    // Any variable that is set decides, even against Chinese; the system locale counts only when
    // all three are unset or empty.
    for (const char* v : {env.lcAll, env.lcMessages, env.lang})
        if (v && *v) return localeIsChinese(env);
    return QLocale::system().name() == QLatin1String("zh_CN");
#else
    return localeIsChinese(processLocaleEnv());
#endif
}

}  // namespace orb::gui
