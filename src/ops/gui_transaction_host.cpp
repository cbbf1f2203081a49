#include "ops/gui_transaction_host.h"

#include "app/main_dlg.h"
#include "app/status.h"
#include "ops/search_rows.h"
#include "ops/ui_queue.h"
#include "ui/list_view.h"

namespace orb::app {

GuiTransactionHost::GuiTransactionHost(CMainDlg& window)
    : m_window(window), m_rows([this] { RunOnUiThread(m_window, [this] { FlushSearchRows(); }); }) {}

void GuiTransactionHost::ReportStatus(std::string message) { SetStatus(m_window, "%s", message.c_str()); }

void GuiTransactionHost::TransactionEnded(const net::TransactionEnd& end) {
    // Two hops: the work the handler queued posts work of its own when it
    // runs (showing a block posts the refresh 1027), which lands behind the
    // first hop; the second hop comes after that too. So the window is whole
    // again before the controls are.
    RunOnUiThread(m_window, [w = &m_window, end] { RunOnUiThread(*w, [w, end] { w->OnTransactionEnded(end); }); });
}

void GuiTransactionHost::FlushSearchRows() {
    const std::vector<proto::SearchRow> rows = m_rows.Take();
    if (rows.empty() || !m_window.m_deviceList) return;
    std::vector<QStringList> cells;
    cells.reserve(rows.size());
    for (const proto::SearchRow& row : rows) cells.push_back(RowTexts(row));
    m_window.m_deviceList->AppendRows(cells);
}

}  // namespace orb::app
