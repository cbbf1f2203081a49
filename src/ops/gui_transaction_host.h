// The main window's side of the transaction engine. What the worker reports
// reaches the UI thread queued, in the order it was reported: status texts,
// the rows of a search, and at the end the hand-over (CMainDlg::
// OnTransactionEnded), which therefore runs after every UI update that the
// transaction's reply handler queued.
#pragma once

#include <string>

#include "net/transaction.h"
#include "client/judges.h"

namespace orb::app {

class CMainDlg;

class GuiTransactionHost : public net::TransactionHost {
public:
    explicit GuiTransactionHost(CMainDlg& window);

    // Any thread: the socket messages on the status line.
    void ReportStatus(std::string message) override;
    // Worker: queues CMainDlg::OnTransactionEnded.
    void TransactionEnded(const net::TransactionEnd& end) override;

    // Rows of the running search; taken by the UI thread in batches.
    client::SearchRows& SearchRows() { return m_rows; }

private:
    void FlushSearchRows();  // UI thread: the pending batch into the device list

    CMainDlg& m_window;
    client::SearchRows m_rows;
};

}  // namespace orb::app
