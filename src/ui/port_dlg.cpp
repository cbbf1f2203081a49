/*
 * Runs the settings page of one serial port, moving values between a device record and the
 * controls. After Create has built the controls, ShowPortConfig loads a record into selectors,
 * check boxes and members, and DoDataExchange carries the members to and from the edits.
 * CollectPortConfig goes the other way: it reads the edits, checks them, then writes the record.
 * User clicks and selections only adjust which controls are enabled or shown, except for the set
 * button, which posts a request to the main window. m_portIndex, 0 or 1, picks the record's port
 * and decides whether the destination type may be changed.
 */
#include "ui/port_dlg.h"

#include <array>

#include "app/language.h"
#include "app/main_dlg.h"
#include "ui/help_texts.h"
#include "ui/ip_address.h"
#include "ui/services.h"

namespace orb::ui {
namespace {

using namespace port_id;

constexpr int kDestTypeIp = 0;
constexpr int kDestTypeDomain = 1;
constexpr int kTcpServer = 0;

// ShowDomainRow shows one of these two rows and hides the other.
constexpr std::array<int, 3> kIpRow{1123, kDestIp, 1102};
constexpr std::array<int, 3> kDomainRow{1122, kDomainName, 1114};
// Off-page controls that belong to the domain row.
constexpr std::array<int, 3> kDomainExtras{1121, 1077, 1113};
constexpr std::array<int, 3> kRetryGroup{kRetryLabel, kRetryCount, kRetryHelp};
// Switched by the legacy layout: Random, the destination type with its label
// and help, the link-loss, pack-length, pack-timeout and clear-buffer rows.
constexpr std::array<int, 18> kLegacyDisabled{1082, 1131, 1101, 1120, 1132, 1108, 1072, 1133, 1137,
                                              1109, 1073, 1134, 1138, 1110, 1074, 1135, 1112, 1076};

// The numeric edits, named as the operator reads them, for refusals.
struct NumericEdit {
    int id;
    unsigned CPortDlg::*member;
    const char* zh;
    const char* en;
};
// Holds the same five ids that DoDataExchange reads as numbers. An edit missing here would be
// named by its bare id in the refusal text.
constexpr std::array<NumericEdit, 5> kNumericEdits{{
    {kLocalPort, &CPortDlg::m_localPort, "本地端口", "Local Port"},
    {kDestPort, &CPortDlg::m_destPort, "目的端口号", "Dest Port"},
    {kPackLength, &CPortDlg::m_packLength, "RX打包包长度", "Pack Len"},
    {kPackTimeout, &CPortDlg::m_packTimeout, "RX打包超时", "Pack TimeOut"},
    {kRetryCount, &CPortDlg::m_retryCount, "最大重试次数", "Max Retries"},
}};

const NumericEdit* FindNumericEdit(int id) {
    for (const NumericEdit& e : kNumericEdits)
        if (e.id == id) return &e;
    return nullptr;
}

// Selection for a stored value, -1 (no selection) when it is no item.
int IndexFor(int value, int count) { return value >= 0 && value < count ? value : -1; }

}  // namespace

// Builds no controls yet; that waits for Create.
CPortDlg::CPortDlg(int portIndex, QWidget* parent)
    : DialogBase(PortDialogTemplate(), parent, true), m_portIndex(portIndex) {}

CPortDlg::~CPortDlg() = default;

// The guard matters because BuildFromTemplate may run once only. The build must come before
// OnInitDialog, which looks the controls up by id.
void CPortDlg::Create(QWidget* parent) {
    if (m_created) return;
    m_created = true;
    setParent(parent, Qt::Widget);
    hide();
    BuildFromTemplate(app::IsChinese());
    OnInitDialog();
}

QString CPortDlg::PortTitle() const {
    return m_portIndex == 1 ? app::Tr("端口1", "Port 1") : app::Tr("端口2", "Port 2");
}

bool CPortDlg::OnInitDialog() {
    m_destIpCtrl = IpField(kDestIp);
    DoDataExchange(true);  // 0 in the numeric edits, empty domain name

    ShowDomainRow(false);
    for (int id : {1124, kDestPort, 1103}) ShowItem(id, true);

    FillSelectors();
    ComboSetCurSel(kDestType, kDestTypeIp);
    ComboSetCurSel(kNetMode, kTcpServer);
    // With no selection, CollectPortConfig leaves the record's own bytes alone until a value is
    // shown or chosen.
    for (int id : {kBaud, kDataBits, kStopBits, kParity}) ComboSetCurSel(id, -1);

    // Matches the TCP server mode selected above, which has no destination to set.
    for (int id : {kRandom, kDestType, kDestIp, kDestPort}) EnableItem(id, false);
    return true;
}

// The order of the entries is part of the data format, since selections are converted by position.
// Net mode and parity store the index itself, data bits the index plus 5, stop bits the index plus
// 1, and the baud index points into kBaudRates. Reordering or inserting an entry would change what
// is written.
void CPortDlg::FillSelectors() {
    for (const char* mode : {"TCP SERVER", "TCP CLIENT", "UDP SERVER", "UDP CLIENT"})
        ComboAdd(kNetMode, QString::fromLatin1(mode));
    for (std::uint32_t rate : proto::kBaudRates) ComboAdd(kBaud, QString::number(rate));
    for (const char* bits : {"5", "6", "7", "8"}) ComboAdd(kDataBits, QString::fromLatin1(bits));
    for (const char* bits : {"1", "2"}) ComboAdd(kStopBits, QString::fromLatin1(bits));

    ComboAdd(kDestType, QStringLiteral("IP"));
    ComboAdd(kDestType, app::Tr("域名", "Domain"));
    ComboAdd(kParity, app::Tr("奇校验", "Odd"));
    ComboAdd(kParity, app::Tr("偶校验", "Even"));
    ComboAdd(kParity, app::Tr("Mark校验", "Mark"));
    ComboAdd(kParity, app::Tr("Space校验", "Space"));
    ComboAdd(kParity, app::Tr("无校验", "None"));
}

// Keeps going after a bad number, so the other members are still collected, and remembers the
// first bad edit in m_badEditId for the message. Failures count only when reading from the
// controls.
bool CPortDlg::DoDataExchange(bool toControls) {
    bool ok = true;
    if (!toControls) m_badEditId = 0;
    auto number = [&](int id, unsigned& member) {
        if (!ExchangeUInt(id, member, toControls) && !toControls) {
            if (ok) m_badEditId = id;
            ok = false;
        }
    };
    number(kLocalPort, m_localPort);
    number(kDestPort, m_destPort);
    ExchangeBytes(kDomainName, m_domainName, toControls);
    number(kPackLength, m_packLength);
    number(kPackTimeout, m_packTimeout);
    number(kRetryCount, m_retryCount);
    return ok;
}

void CPortDlg::ShowDomainRow(bool domain) {
    for (int id : kDomainRow) ShowItem(id, domain);
    for (int id : kDomainExtras) ShowItem(id, domain);
    for (int id : kIpRow) ShowItem(id, !domain);
}

// Applies the enabling rule for a loaded mode. Unlike OnNetModeChanged it leaves the Random check
// box and the local port edit alone, because ShowPortConfig sets both from the record.
void CPortDlg::ApplyNetModeRuleShown(int mode) {
    if (mode == kTcpServer) {
        for (int id : {kRandom, kDestType, kDestIp, kDestPort}) EnableItem(id, false);
        return;
    }
    for (int id : {kRandom, kDestIp, kDestPort}) EnableItem(id, true);
    EnableItem(kDestType, m_portIndex == 1);
}

// Sets selectors, check boxes and the IP field directly, but the numbers and the domain name go
// into members; they reach the edits with the next DoDataExchange(true).
void CPortDlg::ShowPortConfig(const proto::DeviceConfig& config) {
    const proto::PortConfigView r = config.port(m_portIndex);

    ComboSetCurSel(kNetMode, IndexFor(r.netMode(), 4));
    ApplyNetModeRuleShown(r.netMode());

    SetCheck(kRandom, r.randomLocalPort());
    EnableItem(kLocalPort, !r.randomLocalPort());

    m_localPort = r.localPort();
    if (m_destIpCtrl) m_destIpCtrl->SetAddress(r.destIp());
    m_destPort = r.destPort();

    // A rate that is not in the table leaves the selector as it was.
    const auto row = proto::BaudIndexOf(r.baudRate());
    if (row) ComboSetCurSel(kBaud, *row);
    // Keeps CollectPortConfig from overwriting an unlisted rate with the selector's stale entry.
    // Choosing a rate by hand clears the flag.
    m_baudUnlisted = !row;

    // Stored 8 selects index 3; stored 4 or 9 falls outside the four entries and selects nothing.
    ComboSetCurSel(kDataBits, IndexFor(r.dataBits() - 5, ComboCount(kDataBits)));
    ComboSetCurSel(kStopBits, IndexFor(r.stopBits() - 1, ComboCount(kStopBits)));
    ComboSetCurSel(kParity, IndexFor(r.parity(), ComboCount(kParity)));

    SetCheck(kCloseOnLinkLoss, r.closeOnLinkLoss());
    SetCheck(kClearOnConnect, r.clearOnConnect());

    m_packLength = r.packLength();
    m_packTimeout = r.packTimeout();
    m_retryCount = r.retryCount();

    ComboSetCurSel(kDestType, r.useDomain() ? kDestTypeDomain : kDestTypeIp);
    m_domainName = r.domainName();
    // Setting a selection from code does not raise SelectionChanged, so the matching row has to be
    // shown here.
    ShowDomainRow(r.useDomain());
}

// Returns false when an edit is refused and, if problem is not null, puts a message there naming
// the port and the field.
bool CPortDlg::CollectPortConfig(proto::DeviceConfig& config, QString* problem) {
    // Everything is checked before the first byte is written, so a refused
    // collection leaves the record exactly as it was.
    if (!DoDataExchange(false)) {
        if (problem) {
            const NumericEdit* e = FindNumericEdit(m_badEditId);
            const QString field = e ? app::Tr(e->zh, e->en) : QString::number(m_badEditId);
            *problem = PortTitle() + QLatin1Char(' ') + field +
                       app::Tr(": 必须是十进制无符号整数!", ": must be an unsigned decimal number!");
        }
        return false;
    }
    // The limit counts bytes, not characters: a typed Chinese character usually takes three in
    // UTF-8.
    if (m_domainName.size() > proto::kDomainNameField.maxBytes()) {
        if (problem)
            *problem = PortTitle() + QLatin1Char(' ') +
                       app::Tr("DNS名: 最多%1个字节!", "DNS: at most %1 bytes!")
                           .arg(proto::kDomainNameField.maxBytes());
        return false;
    }

    // Setters on this reference write into config itself, so nothing below may fail.
    const proto::PortConfigRef r = config.port(m_portIndex);
    r.setPortIndex(static_cast<std::uint8_t>(m_portIndex));
    // A selector without a selection keeps the record's byte.
    if (const int mode = ComboCurSel(kNetMode); mode >= 0) r.setNetMode(static_cast<std::uint8_t>(mode));
    r.setRandomLocalPort(IsChecked(kRandom));
    r.setLocalPort(static_cast<std::uint16_t>(m_localPort));

    const int destType = ComboCurSel(kDestType);
    // In domain mode the record's stored IP address stays as it was.
    if (destType == kDestTypeIp && m_destIpCtrl) r.setDestIp(m_destIpCtrl->GetAddress());
    r.setDestPort(static_cast<std::uint16_t>(m_destPort));

    // Writes a rate only for a listed entry that was shown from the record or picked by the
    // operator.
    if (const auto rate = proto::BaudRateAt(ComboCurSel(kBaud)); rate && !m_baudUnlisted) r.setBaudRate(*rate);
    // Reverses the offset used in ShowPortConfig: index 3 is written as 8.
    if (const int sel = ComboCurSel(kDataBits); sel >= 0) r.setDataBits(static_cast<std::uint8_t>(sel + 5));
    if (const int sel = ComboCurSel(kStopBits); sel >= 0) r.setStopBits(static_cast<std::uint8_t>(sel + 1));
    if (const int sel = ComboCurSel(kParity); sel >= 0) r.setParity(static_cast<std::uint8_t>(sel));
    r.setCloseOnLinkLoss(IsChecked(kCloseOnLinkLoss));

    r.setPackLength(m_packLength);
    r.setPackTimeout(m_packTimeout);
    r.setClearOnConnect(IsChecked(kClearOnConnect));

    // Without a selection the record keeps its domain flag.
    if (destType >= 0) r.setUseDomain(destType == kDestTypeDomain);
    r.setDomainName(m_domainName);  // fits: checked above
    r.setRetryCount(static_cast<std::uint8_t>(m_retryCount));
    return true;
}

// Leaving the legacy layout first enables the whole group, then takes back what the net mode and
// the port forbid, so the restrictions must come after the loop.
void CPortDlg::SetLegacyLayout(bool legacy) {
    for (int id : kLegacyDisabled) EnableItem(id, !legacy);
    for (int id : kRetryGroup) ShowItem(id, legacy);
    if (legacy) return;
    if (ComboCurSel(kNetMode) == kTcpServer) {
        EnableItem(kRandom, false);
        EnableItem(kDestType, false);
    }
    // On port 0 the destination type stays locked in every mode.
    if (m_portIndex == 0) EnableItem(kDestType, false);
}

void CPortDlg::OnNetModeChanged() {
    const int mode = ComboCurSel(kNetMode);
    if (mode < 0) return;  // text typed into the selector: no mode chosen
    if (mode == kTcpServer) {
        // Unchecking from code raises no click, so the local port edit, which is locked while
        // Random is checked, is enabled explicitly two lines on.
        SetCheck(kRandom, false);
        EnableItem(kRandom, false);
        EnableItem(kLocalPort, true);
        for (int id : {kDestType, kDestIp, kDestPort}) EnableItem(id, false);
        return;
    }
    for (int id : {kRandom, kDestIp, kDestPort}) EnableItem(id, true);
    if (m_portIndex == 1) EnableItem(kDestType, true);
}

// Port 0 cannot change its destination type, so its rows stay as ShowPortConfig left them.
void CPortDlg::OnDestTypeChanged() {
    if (m_portIndex != 1) return;
    const int sel = ComboCurSel(kDestType);
    if (sel < 0) return;
    ShowDomainRow(sel == kDestTypeDomain);
}

// Reached for selections made by the user, not for those set while a record is shown.
void CPortDlg::OnSelectionChanged(int id) {
    if (id == kNetMode) OnNetModeChanged();
    else if (id == kDestType) OnDestTypeChanged();
    else if (id == kBaud) m_baudUnlisted = false;
}

// A random local port makes the edit pointless, so the two are switched against each other. Having
// an entry in the port help table is what marks an id as a help label.
void CPortDlg::OnControlClicked(int id) {
    if (id == kRandom) {
        EnableItem(kLocalPort, !IsChecked(kRandom));
    } else if (id == kSetPort) {
        OnSetPort();
    } else if (FindPortHelp(id)) {
        OnHelpClicked(id);
    }
}

void CPortDlg::OnHelpClicked(int id) {
    UiServices::Instance().MessageBox(this, PortHelpText(id, app::IsChinese()), window()->windowTitle());
}

// Posted rather than called, so the main window handles it after this click has returned; the
// first parameter tells it which port. Without a main window nothing happens.
void CPortDlg::OnSetPort() {
    if (app::mainWindow) app::mainWindow->PostMessage(app::WM_SET_PORT, m_portIndex, 0);
}

}  // namespace orb::ui
