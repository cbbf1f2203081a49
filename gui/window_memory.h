// The main window's size and place between runs, kept in the settings the
// caller gives (the user's own in the program; a file of their own in tests).
#pragma once

class QSettings;
class QWidget;

namespace orb::gui {

// Gives the window the size (and, maximised, the state) it had when last
// saved; nothing saved or unreadable: it keeps its default size. Never
// smaller than the window's minimum.
void restoreWindowGeometry(QWidget& window, QSettings& settings);
void saveWindowGeometry(const QWidget& window, QSettings& settings);

}  // namespace orb::gui
