// Hands work from a transaction worker to the UI thread. Everything queued to
// one window runs there in the order it was queued, also relative to the
// status texts and the posted window messages of that window.
#pragma once

#include <QMetaObject>
#include <utility>

#include "ui/dialog.h"

namespace orb::app {

template <class Fn>
void RunOnUiThread(ui::DialogBase& window, Fn&& fn) {
    QMetaObject::invokeMethod(&window, std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace orb::app
