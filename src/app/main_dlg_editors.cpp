// Showing and collecting the configuration, the switches, field help, and
// saving and loading .cfg files.
#include "app/main_dlg.h"

namespace orb::app {

void CMainDlg::ShowConfig() {}
bool CMainDlg::CollectConfig(bool) { return true; }
void CMainDlg::OnDhcpSwitch() {}
void CMainDlg::OnPort2Switch() {}
void CMainDlg::OnUserLoginSwitch() {}
void CMainDlg::OnHelpClicked(int) {}
void CMainDlg::OnSaveConfig() {}
void CMainDlg::OnLoadConfig() {}

}  // namespace orb::app
