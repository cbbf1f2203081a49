// The status line (control 1036 of the main window): "操作状态:" or
// "Operation Status:" followed at once by a printf-style message.
#pragma once

#include <QString>

namespace orb::ui {
class DialogBase;
}

namespace orb::app {

inline constexpr int kStatusLineId = 1036;
inline constexpr int kStatusBufferSize = 500;  // prefix, message and terminating zero

// The text SetStatus would show for an already formatted message.
QString StatusText(const char* message);

// Safe from any thread. On the UI thread the text changes at once; from
// another thread the change is queued to the UI thread. Whatever the thread,
// the call made last decides the text (a queued older text never overwrites
// a newer one).
void SetStatus(ui::DialogBase& window, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace orb::app
