// The application object: starts the socket library, runs the main window
// until the operator closes it, and stops the socket library again.
#pragma once

#include "net/transaction.h"

namespace orb::app {

class CConfigApp {
public:
    explicit CConfigApp(net::EngineConfig engineConfig = {});

    // Runs the main window modally; false when the program is to end
    // without it (the socket library did not start).
    bool InitInstance();
    int ExitInstance();  // the process exit code
    int Run();           // InitInstance, then ExitInstance

private:
    static bool StartSocketLibrary();
    static void StopSocketLibrary();

    net::EngineConfig m_engineConfig;
    bool m_socketsStarted = false;
};

}  // namespace orb::app
