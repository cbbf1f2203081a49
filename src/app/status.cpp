/*
 * Puts a formatted message behind a prefix in the interface language and shows it in the window's
 * status line, whichever thread asks. SetStatus takes a number before it formats; Apply, run on
 * the window's thread, compares it with the number last shown, kept as a property of the window,
 * and drops the older text.
 */
#include "app/status.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/language.h"
#include "ui/dialog.h"

namespace orb::app {
namespace {

std::atomic<quint64> g_sequence{0};
constexpr const char* kSequenceProperty = "orbStatusSequence";

void Apply(ui::DialogBase& window, const QString& text, quint64 sequence) {
    // An unset property reads as 0 and the first number handed out is 1, so the first text passes.
    const quint64 shown = window.property(kSequenceProperty).toULongLong();
    if (sequence < shown) return;  // a newer text is already there
    window.setProperty(kSequenceProperty, QVariant::fromValue(sequence));
    window.SetItemText(kStatusLineId, text);
}

const char* Prefix() { return IsChinese() ? "操作状态:" : "Operation Status:"; }

}  // namespace

QString StatusText(const char* message) {
    return QString::fromUtf8(Prefix()) + QString::fromUtf8(message ? message : "");
}

void SetStatus(ui::DialogBase& window, const char* format, ...) {
    const quint64 sequence = ++g_sequence;
    char buffer[kStatusBufferSize];
    const char* prefix = Prefix();
    const std::size_t prefixLength = std::strlen(prefix);
    // The + 1 copies the terminating zero, so a null or empty format leaves just the prefix.
    std::memcpy(buffer, prefix, prefixLength + 1);
    if (format && *format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer + prefixLength, sizeof buffer - prefixLength, format, args);
        va_end(args);
    }
    const QString text = QString::fromUtf8(buffer);

    if (QThread::currentThread() == window.thread()) {
        Apply(window, text, sequence);
        return;
    }
    // Queued calls to one object run in the order they were made.
    QMetaObject::invokeMethod(
        &window, [w = &window, text, sequence] { Apply(*w, text, sequence); }, Qt::QueuedConnection);
}

}  // namespace orb::app
