// The adapter selector (1043) and the refresh button (1044): which local
// adapter the transactions bind to and whose hardware address goes into
// write requests.
#include <QString>

#include "app/main_dlg.h"
#include "net/transaction.h"
#include "ops/op_texts.h"

namespace orb::app {
namespace {

constexpr int kSelector = op_id::kAdapterSelector;

// The operator must recognise the adapter: its description, and its
// interface name when the description does not already say it.
QString EntryText(int number, const net::Adapter& a) {
    std::string text = a.description.empty() ? a.name : a.description;
    if (!a.name.empty() && text.find(a.name) == std::string::npos) text += " (" + a.name + ")";
    return QStringLiteral("%1.%2").arg(number).arg(QString::fromStdString(text));
}

// The chosen adapter's address line, on the selector itself: its tooltip
// and accessible description, so the layout stays as it is.
void ShowAdapterInfo(CMainDlg& window) {
    const std::string ip = window.Engine().HostIp();
    const proto::Mac mac = window.Engine().HostMac();
    const QString line = QString::asprintf("IP:%s, MAC: %02X:%02X:%02X:%02X:%02X:%02X", ip.c_str(), mac[0], mac[1],
                                           mac[2], mac[3], mac[4], mac[5]);
    if (QWidget* selector = window.Item(kSelector)) {
        selector->setToolTip(line);
        selector->setAccessibleDescription(line);
    }
}

}  // namespace

void CMainDlg::SetAdapterSource(AdapterSource source) { m_adapterSource = std::move(source); }

int CMainDlg::FillAdapterList(int adapterIndex, bool fill) {
    const std::vector<net::Adapter> adapters = m_adapterSource ? m_adapterSource() : net::EnumerateAdapters();
    if (adapters.empty()) return -1;  // nothing added, nothing stored
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const int number = static_cast<int>(i) + 1;  // the entry's only link to its adapter
        if (fill) ComboAdd(kSelector, EntryText(number, adapters[i]));
        if (number == adapterIndex + 1) StoreAdapter(adapters[i]);
    }
    if (fill) ComboSetCurSel(kSelector, 0);
    return 0;
}

void CMainDlg::StoreAdapter(const net::Adapter& adapter) {
    m_engine->StoreAdapter(adapter);
    ShowAdapterInfo(*this);
}

void CMainDlg::OnSelchangeAdapter() {
    if (ComboCount(kSelector) == 0) return;
    // During a transaction the worker owns the socket: the change waits for
    // its end (OnTransactionEnded).
    if (m_engine->Busy()) {
        m_adapterChangePending = true;
        return;
    }
    m_engine->CloseSocket();  // the next transaction binds afresh
    m_engine->ClearAdapter();
    FillAdapterList(ComboCurSel(kSelector), false);
    ShowAdapterInfo(*this);
}

void CMainDlg::OnRefreshAdapters() {
    ComboReset(kSelector);
    FillAdapterList(0, true);
}

}  // namespace orb::app
