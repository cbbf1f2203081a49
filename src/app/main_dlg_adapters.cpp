// The adapter selector (1043) and the refresh button (1044).
#include "app/main_dlg.h"

namespace orb::app {

int CMainDlg::FillAdapterList(int, bool) { return 0; }
void CMainDlg::StoreAdapter(const net::Adapter&) {}
void CMainDlg::OnSelchangeAdapter() {}
void CMainDlg::OnRefreshAdapters() {}

}  // namespace orb::app
