// Port pages and their tab hosts (steps 10 to 16 of the initialisation).
#include "app/main_dlg.h"

namespace orb::app {

void CMainDlg::InitPortPages() {
    ShowItem(1098, false);
    m_port2Enabled = 0;
    ShowItem(1117, false);
}

void CMainDlg::RefreshPages() {}

}  // namespace orb::app
