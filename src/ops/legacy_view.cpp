#include "ops/legacy_view.h"

#include <array>
#include <optional>

#include "app/main_dlg.h"
#include "ops/op_texts.h"
#include "protocol/legacy_config.h"
#include "protocol/port_config.h"
#include "ui/ip_address.h"
#include "ui/port_dlg.h"
#include "ui/services.h"

namespace orb::app {
namespace {

using namespace ui::port_id;

constexpr int kTcpServer = 0;
constexpr int kDestTypeIp = 0;
constexpr std::array<int, 3> kIpRow{1123, kDestIp, 1102};
constexpr std::array<int, 6> kDomainRow{1122, kDomainName, 1114, 1121, 1077, 1113};

// Selection for a stored value; none when the value is no item.
int IndexFor(int value, int count) { return value >= 0 && value < count ? value : -1; }

// The selection of a selector, none when nothing or typed text is selected.
std::optional<std::uint8_t> Selection(const ui::CPortDlg& page, int id, int offset = 0) {
    const int sel = page.ComboCurSel(id);
    if (sel < 0) return std::nullopt;
    return static_cast<std::uint8_t>(sel + offset);
}

// "本地端口：" -> "本地端口": the field's label names it in a refusal.
QString FieldName(const ui::CPortDlg& page, int editId) {
    const ui::ControlTemplate* c = page.ItemTemplate(editId);
    QString name = c && c->labelId > 0 ? page.ItemText(c->labelId) : QString::number(editId);
    while (!name.isEmpty() && (name.back() == u':' || name.back() == u'：' || name.back().isSpace())) name.chop(1);
    return name;
}

void Refuse(CMainDlg& window, const QString& text) {
    ui::UiServices::Instance().MessageBox(&window, text, window.windowTitle());
}

}  // namespace

void ShowLegacyConfig(CMainDlg& window, const proto::LegacyConfig& r) {
    ui::CPortDlg& page = *window.m_pSinglePage;

    window.m_name = r.moduleName();
    page.ComboSetCurSel(kNetMode, IndexFor(r.netMode(), page.ComboCount(kNetMode)));
    window.m_ipCtrl->SetAddress(r.moduleIp());
    window.m_maskCtrl->SetAddress(r.subnetMask());
    window.m_gatewayCtrl->SetAddress(r.gateway());

    page.m_localPort = r.localPort();
    page.m_destIpCtrl->SetAddress(r.destIp());
    page.m_destPort = r.destPort();

    // A rate that is not in the table leaves the selector as it was.
    if (const auto row = proto::BaudIndexOf(r.baudRate())) page.ComboSetCurSel(kBaud, *row);
    page.m_packTimeout = r.packTimeout();
    page.m_retryCount = r.retryCount();
    page.ComboSetCurSel(kDataBits, IndexFor(r.dataBits() - 5, page.ComboCount(kDataBits)));
    page.ComboSetCurSel(kStopBits, IndexFor(r.stopBits() - 1, page.ComboCount(kStopBits)));
    page.ComboSetCurSel(kParity, IndexFor(r.parity(), page.ComboCount(kParity)));
    page.SetCheck(kClearOnConnect, r.clearOnConnect());

    // A legacy module always uses its local port and a destination IP: a
    // Random check or a "Domain" choice left by the previous module would hide
    // the very values that a write sends back.
    page.SetCheck(kRandom, false);
    page.EnableItem(kLocalPort, true);
    page.ComboSetCurSel(kDestType, kDestTypeIp);
    for (int id : kDomainRow) page.ShowItem(id, false);
    for (int id : kIpRow) page.ShowItem(id, true);
    // The destination is editable exactly when the mode shown uses one, as
    // after any other read.
    const bool usesDestination = r.netMode() != kTcpServer;
    page.EnableItem(kDestIp, usesDestination);
    page.EnableItem(kDestPort, usesDestination);

    window.PostMessage(WM_REFRESH_VIEWS);

    for (int id : op_id::kCurrentOnlyRows) window.EnableItem(id, false);
    page.SetLegacyLayout(true);
}

bool CollectLegacyConfig(CMainDlg& window, proto::LegacyConfig& record) {
    ui::CPortDlg& page = *window.m_pSinglePage;
    if (!page.DoDataExchange(false)) {
        Refuse(window, page.PortTitle() + u' ' + FieldName(page, page.BadEditId()) + Text(texts::kNotANumber));
        return false;
    }

    proto::LegacyConfig r;
    if (r.setModuleName(window.m_name) != proto::TextResult::Ok) {
        Refuse(window, Text(texts::kNameTooLong).arg(proto::kLegacyNameField.maxBytes()));
        return false;
    }
    if (const auto mode = Selection(page, kNetMode)) r.setNetMode(*mode);
    r.setModuleIp(window.m_ipCtrl->GetAddress());
    r.setSubnetMask(window.m_maskCtrl->GetAddress());
    r.setGateway(window.m_gatewayCtrl->GetAddress());

    r.setLocalPort(static_cast<std::uint16_t>(page.m_localPort));
    r.setDestIp(page.m_destIpCtrl->GetAddress());  // whatever the destination type selected
    r.setDestPort(static_cast<std::uint16_t>(page.m_destPort));

    // Without a selection a coded byte stays 0, like the baud rate.
    if (const auto rate = proto::BaudRateAt(page.ComboCurSel(kBaud))) r.setBaudRate(*rate);
    r.setPackTimeout(page.m_packTimeout);
    if (const auto parity = Selection(page, kParity)) r.setParity(*parity);
    if (const auto bits = Selection(page, kDataBits, 5)) r.setDataBits(*bits);
    if (const auto bits = Selection(page, kStopBits, 1)) r.setStopBits(*bits);
    r.setRetryCount(static_cast<std::uint8_t>(page.m_retryCount));
    r.setClearOnConnect(page.IsChecked(kClearOnConnect));

    record = r;
    return true;
}

}  // namespace orb::app
