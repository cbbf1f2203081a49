// Search, read, write and factory reset: starting a transaction and the
// reboot wait.
#include "app/main_dlg.h"

namespace orb::app {

void CMainDlg::OnSearch() {}
void CMainDlg::OnLegacySearch() {}
void CMainDlg::OnDeviceDblClk(int) {}
void CMainDlg::WriteConfig(int) {}
void CMainDlg::OnSetPortRequest(std::intptr_t) {}
void CMainDlg::OnRebootTimer() {}
void CMainDlg::OnFactoryReset() {}

}  // namespace orb::app
