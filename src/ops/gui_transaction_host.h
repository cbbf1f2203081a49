// The main window's side of the transaction engine: what the worker reports
// is handed to the UI thread.
#pragma once

#include <string>

#include "net/transaction.h"

namespace orb::app {

class CMainDlg;

class GuiTransactionHost : public net::TransactionHost {
public:
    explicit GuiTransactionHost(CMainDlg& window);
    void ReportStatus(std::string message) override;
    void TransactionEnded(const net::TransactionEnd& end) override;

private:
    CMainDlg& m_window;
};

}  // namespace orb::app
