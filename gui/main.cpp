// OrbTallixConfig: configures serial-to-Ethernet converter modules on the
// local network. The program has no command line of its own.
#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QTimer>

#include "gui/dialogs/about_dialog.h"
#include "gui/main_window.h"
#include "gui/texts.h"
#include "gui/trace.h"
#include "gui/ui_services.h"
#include "gui/window_memory.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace {

bool startSocketLibrary() {
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    return true;  // POSIX sockets need no start
#endif
}

void stopSocketLibrary() {
#ifdef _WIN32
    WSACleanup();
#endif
}

// Marks the window's first paint: the end of the start-up.
class FirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            orb::gui::startupMark("first paint");
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    using namespace orb::gui;
    startupMark("main");
    QApplication app(argc, argv);
    startupMark("application");
    QApplication::setOrganizationName(QStringLiteral("OrbTallix"));
    QApplication::setApplicationName(QStringLiteral("OrbTallixConfig"));
    QApplication::setApplicationVersion(QStringLiteral("1.2"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orbtallixconfig"));
    QApplication::setWindowIcon(dialogs::programIcon());
    startupMark("icon");

    trace("InitInstance.");
    trace("InitInstance2.");
    if (!startSocketLibrary()) {
        // The language is not known yet: this text exists in Chinese only.
        UiServices::instance().messageBox(nullptr, textIn(Text::SocketLibraryFailed, true),
                                          QCoreApplication::applicationName());
        return 0;
    }
    trace("InitInstance3.");
    {
        MainWindow window;
        startupMark("window built");
        QSettings settings;  // the window's size from the last run
        restoreWindowGeometry(window, settings);
        startupMark("size restored");
        FirstPaint firstPaint;
        window.installEventFilter(&firstPaint);
        // Take the focus once shown: without a window manager (Xvfb) nothing
        // else gives it.
        QTimer::singleShot(0, &window, [&window] { window.activateWindow(); });
        window.exec();
        saveWindowGeometry(window, settings);
    }  // a running operation stops before the sockets go
    stopSocketLibrary();
    return 0;
}
