#include "ops/gui_transaction_host.h"

#include "app/main_dlg.h"
#include "app/status.h"

namespace orb::app {

GuiTransactionHost::GuiTransactionHost(CMainDlg& window) : m_window(window) {}

void GuiTransactionHost::ReportStatus(std::string message) { SetStatus(m_window, "%s", message.c_str()); }

// Replaced by the operations: re-enabling the starting control and chaining
// the second search pass.
void GuiTransactionHost::TransactionEnded(const net::TransactionEnd&) {}

}  // namespace orb::app
