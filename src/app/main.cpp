// OrbTallixConfig: configures serial-to-Ethernet converter modules on the
// local network. The program has no command line of its own.
#include <QApplication>

#include "app/about_dlg.h"
#include "app/config_app.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrbTallixConfig"));
    QApplication::setApplicationVersion(QStringLiteral("1.2"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orbtallixconfig"));
    QApplication::setWindowIcon(orb::app::ProgramIcon());

    orb::app::CConfigApp theApp;
    return theApp.Run();
}
