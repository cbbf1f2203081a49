// Search, read, write and factory reset: each starts one transaction on the
// UI thread; the reply handlers (ops/reply_handlers) judge the answers on the
// worker, and OnTransactionEnded takes the window back when it is over.
#include <QString>

#include "app/main_dlg.h"
#include "net/transaction.h"
#include "ops/gui_transaction_host.h"
#include "ops/legacy_view.h"
#include "ops/op_texts.h"
#include "ops/reply_handlers.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"
#include "ui/list_view.h"
#include "ui/port_dlg.h"
#include "ui/services.h"

namespace orb::app {
namespace {

using namespace op_id;
using proto::ConfigFrame;
using proto::Generation;

// Row cells as the operations read them back: the MAC text cut to 19
// characters, the version to 4.
std::string RowMacText(const ui::ListReportCtrl& list, int row) {
    return list.CellText(row, 2).left(19).toStdString();
}
bool RowIsLegacy(const ui::ListReportCtrl& list, int row) {
    return proto::IsLegacyVersion(list.CellText(row, 3).left(4).toStdString());
}

bool FirstOctetsSet(const proto::Ipv4& ip, const proto::Ipv4& mask, const proto::Ipv4& gateway) {
    return ip[0] != 0 && mask[0] != 0 && gateway[0] != 0;
}

void Tell(CMainDlg& window, const QString& text) {
    ui::UiServices::Instance().MessageBox(&window, text, window.windowTitle());
}

// The selected row; without one the operator is asked to choose a module.
int SelectedRowOrAsk(CMainDlg& window, const ui::ListReportCtrl& list) {
    const int row = list.NextSelected(-1);
    if (row < 0) Tell(window, Text(texts::kChooseModule));
    return row;
}

// Disables the operation's controls and opens the socket. On failure every
// control it disabled is enabled again and the status line shows why.
bool Prepare(CMainDlg& window, std::initializer_list<int> disable) {
    for (int id : disable) window.EnableItem(id, false);
    if (window.Engine().OpenSocket() == 0) return true;
    for (int id : disable) window.EnableItem(id, true);
    return false;
}

// Sends `request` with `handler` judging the replies. Should the worker not
// start, the window is left as if nothing had been tried.
void Launch(CMainDlg& window, const ConfigFrame& request, net::ReplyHandler handler,
            std::initializer_list<int> disabled) {
    net::TransactionEngine& engine = window.Engine();
    engine.RequestFrame() = request;
    if (engine.Start(std::move(handler))) return;
    engine.RequestFrame().clear();
    engine.CloseSocket();
    for (int id : disabled) window.EnableItem(id, true);
}

}  // namespace

// ---- search -----------------------------------------------------------------

void CMainDlg::OnSearch() {
    if (m_engine->Busy()) return;
    ClearStatus(*this);
    m_deviceList->DeleteAllItems();
    m_host->SearchRows().Reset();
    if (!Prepare(*this, {kSearch, kAdapterSelector})) return;
    m_reenableId = kSearch;
    SetStatusText(*this, texts::kSearching);
    Launch(
        *this, proto::BuildSearchRequest(Generation::Current),
        [rows = &m_host->SearchRows()](const ConfigFrame& reply) { return OnSearchReply(*rows, reply); },
        {kSearch, kAdapterSelector});
}

void CMainDlg::OnLegacySearch() {
    // Posted at the end of the first pass; never overlaps what the operator
    // started in between. The list and the known MACs carry over.
    if (m_engine->Busy()) return;
    if (!Prepare(*this, {kSearch, kAdapterSelector})) return;
    SetStatusText(*this, texts::kSearching);
    m_reenableId = kSearch;
    Launch(
        *this, proto::BuildSearchRequest(Generation::Legacy),
        [rows = &m_host->SearchRows()](const ConfigFrame& reply) { return OnLegacySearchReply(*rows, reply); },
        {kSearch, kAdapterSelector});
}

// ---- read -------------------------------------------------------------------

void CMainDlg::OnDeviceDblClk(int row) {
    // The row's MAC text goes into the six boxes as it is, two characters each.
    const QString macText = row >= 0 ? m_deviceList->CellText(row, 2).left(19) : QString();
    for (std::size_t i = 0; i < kMacBoxes.size(); ++i)
        SetItemText(kMacBoxes[i], macText.mid(static_cast<int>(3 * i), 2));

    m_legacySelected = row >= 0 && RowIsLegacy(*m_deviceList, row) ? 1 : 0;
    const bool legacy = m_legacySelected == 1;
    if (legacy) {  // one port: the single-page host
        ShowItem(kSingleTabs, true);
        ShowItem(kDualTabs, false);
    }
    if (row < 0 || m_engine->Busy()) return;

    ClearStatus(*this);
    if (!Prepare(*this, {kDeviceList, kAdapterSelector})) return;

    // What the generation supports.
    ShowItem(kPort2Switch, !legacy);
    ShowItem(kSetBasic, !legacy);
    m_pSinglePage->ShowItem(ui::port_id::kSetPort, !legacy);

    m_reenableId = kDeviceList;
    const ConfigFrame request = proto::BuildReadRequest(legacy ? Generation::Legacy : Generation::Current,
                                                        proto::MacFromRowText(RowMacText(*m_deviceList, row)));
    net::ReplyHandler handler;
    if (legacy)
        handler = [this, request](const ConfigFrame& reply) { return OnLegacyReadReply(*this, request, reply); };
    else
        handler = [this, request](const ConfigFrame& reply) { return OnReadReply(*this, request, reply); };
    Launch(*this, request, std::move(handler), {kDeviceList, kAdapterSelector});
}

// ---- write ------------------------------------------------------------------

void CMainDlg::OnSetPortRequest(std::intptr_t portIndex) {
    WriteConfig(portIndex == 0 ? static_cast<int>(proto::Command::WritePortIndex0)
                               : static_cast<int>(proto::Command::WritePortIndex1));
}

void CMainDlg::WriteConfig(int command) {
    if (m_engine->Busy()) return;
    ClearStatus(*this);
    const int row = SelectedRowOrAsk(*this, *m_deviceList);
    if (row < 0) return;
    DoDataExchange(false);  // the name and the other member-bound values as now typed

    m_legacySelected = RowIsLegacy(*m_deviceList, row) ? 1 : 0;
    const proto::Mac target = proto::MacFromRowText(RowMacText(*m_deviceList, row));
    const proto::Mac hostMac = m_engine->HostMac();
    const auto commandByte = static_cast<std::uint8_t>(command);

    // Collected and checked before anything is opened or disabled: a refused
    // write leaves the socket closed, the selector usable and the frame clear.
    ConfigFrame request;
    bool addressesSet = false;
    if (m_legacySelected == 1) {
        proto::LegacyConfig record;
        if (!CollectLegacyConfig(*this, record)) return;
        request = proto::BuildWriteRequest(Generation::Legacy, commandByte, target, hostMac, record.bytes());
        addressesSet = FirstOctetsSet(record.moduleIp(), record.subnetMask(), record.gateway());
    } else {
        ShowItem(kPort2Switch, true);
        if (!CollectConfig(true)) return;
        request = proto::BuildWriteRequest(Generation::Current, commandByte, target, hostMac, m_pConfig->bytes());
        addressesSet = FirstOctetsSet(m_pConfig->moduleIp(), m_pConfig->subnetMask(), m_pConfig->gateway());
    }
    // Tested whether or not DHCP is on.
    if (!addressesSet) {
        Tell(*this, Text(texts::kBadParameters));
        return;
    }

    if (!Prepare(*this, {kAdapterSelector})) return;
    // The write disables no control of its own: its end enables the selector only.
    m_reenableId = 0;
    Launch(
        *this, request,
        [this, request, hostMac](const ConfigFrame& reply) { return OnWriteReply(*this, request, hostMac, reply); },
        {kAdapterSelector});
}

void CMainDlg::OnRebootTimer() {
    for (int id : kRebootLocked) EnableItem(id, true);
    for (ui::CPortDlg* page : {m_pSinglePage, m_pDualPage2, m_pDualPage1}) page->EnableItem(ui::port_id::kSetPort, true);
    SetStatusText(*this, texts::kRebootDone);
    KillTimer(kRebootTimerId);
}

// ---- factory reset ----------------------------------------------------------

void CMainDlg::OnFactoryReset() {
    if (m_engine->Busy()) return;
    ClearStatus(*this);
    const int row = SelectedRowOrAsk(*this, *m_deviceList);
    if (row < 0) return;
    const ConfigFrame request = proto::BuildResetRequest(proto::MacFromRowText(RowMacText(*m_deviceList, row)));
    // Legacy modules take the current signature too; the operator is told
    // first. The box runs before the socket opens: while it is up, nothing is
    // half-prepared that a posted second search pass could trip over.
    if (RowIsLegacy(*m_deviceList, row)) {
        ui::UiServices::Instance().MessageBox(this, QString::fromLatin1(texts::kIsOld), windowTitle());
        if (m_engine->Busy()) return;
    }
    if (!Prepare(*this, {kReset})) return;
    m_reenableId = kReset;
    Launch(
        *this, request, [this, request](const ConfigFrame& reply) { return OnResetReply(*this, request, reply); },
        {kReset});
}

// ---- the end of every transaction -------------------------------------------

void CMainDlg::OnTransactionEnded(const net::TransactionEnd& end) {
    if (m_reenableId != 0) EnableItem(m_reenableId, true);
    EnableItem(kAdapterSelector, true);
    if (m_adapterChangePending) {  // chosen while the transaction ran
        m_adapterChangePending = false;
        OnSelchangeAdapter();
    }
    if (end.search && end.current) PostMessage(WM_LEGACY_SEARCH);
    if (end.legacySearch) SetStatusText(*this, texts::kSearchFinished);
}

}  // namespace orb::app
