// The basic settings panel of the main window: the block shown in the
// controls and collected back, the DHCP, second-port and user-login switches,
// the field help of the window and saving and loading .cfg files.
#include <array>

#include "app/language.h"
#include "app/main_dlg.h"
#include "app/status.h"
#include "files/cfg_file.h"
#include "protocol/mac.h"
#include "ui/help_texts.h"
#include "ui/ip_address.h"
#include "ui/login_credentials.h"
#include "ui/port_dlg.h"
#include "ui/services.h"
#include "ui/user_info_dlg.h"

namespace orb::app {
namespace {

constexpr int kNameEdit = 1053;
constexpr int kIpField = 1055;
constexpr int kGatewayField = 1056;
constexpr int kMaskField = 1066;
constexpr int kDhcpCheck = 1057;
constexpr int kSerialNegoCheck = 1063;
constexpr int kPort2Check = 1117;
constexpr int kUserLoginCheck = 1116;
constexpr int kSingleTabsId = 1097;
constexpr int kDualTabsId = 1098;
// Index i holds byte i of the MAC, so ShowConfig and CollectConfig must walk this array in the
// same order.
constexpr std::array<int, 6> kMacBoxes{1054, 1067, 1086, 1087, 1088, 1089};
constexpr std::array<int, 3> kAddressFields{kIpField, kGatewayField, kMaskField};

const QString kCfgFilterName = QStringLiteral("CFG Files (*.cfg)");
const QString kCfgPattern = QStringLiteral("*.cfg");

}  // namespace

// Copies the block into the window by two routes: numbers and the name go into members and reach
// their edits only with the refresh posted at the end, while MAC boxes, address fields, check
// boxes and pages are set directly.
void CMainDlg::ShowConfig() {
    const proto::DeviceConfig& c = *m_pConfig;

    m_deviceType = c.deviceType();
    m_deviceSubType = c.deviceSubType();
    m_serialNumber = c.serialNumber();
    m_hardwareVersion = c.hardwareVersion();
    m_softwareVersion = c.softwareVersion();

    m_name = c.moduleName();

    const proto::Mac mac = c.moduleMac();
    for (std::size_t i = 0; i < kMacBoxes.size(); ++i)
        SetItemText(kMacBoxes[i], QString::asprintf("%02X", static_cast<unsigned>(mac[i])));

    IpField(kIpField)->SetAddress(c.moduleIp());
    IpField(kGatewayField)->SetAddress(c.gateway());
    IpField(kMaskField)->SetAddress(c.subnetMask());

    SetCheck(kDhcpCheck, c.dhcpEnabled());
    for (int id : kAddressFields) EnableItem(id, !c.dhcpEnabled());

    SetCheck(kSerialNegoCheck, c.serialNegotiation());

    // Port index 0 is the second port. Its flag picks the tab host, so one of the two is visible
    // and the other hidden; m_port2Enabled remembers the choice for CollectConfig.
    m_port2Enabled = c.port(0).portEnabled() ? 1 : 0;
    SetCheck(kPort2Check, m_port2Enabled != 0);
    ShowItem(kDualTabsId, m_port2Enabled != 0);
    ShowItem(kSingleTabsId, m_port2Enabled == 0);

    m_pSinglePage->ShowPortConfig(c);
    m_pDualPage2->ShowPortConfig(c);
    m_pDualPage1->ShowPortConfig(c);

    // The edits take the members when the refresh runs.
    PostMessage(WM_REFRESH_VIEWS);
}

// Builds the block from m_name, the controls and the pages, stopping at the first refusal. m_name
// is a member, so the caller must run DoDataExchange(false) first, or the name typed last is
// missed. Device type, serial number and versions are not written back.
bool CMainDlg::CollectConfig(bool includeMac) {
    // Collected into a copy: a refused collection leaves the block as it was.
    proto::DeviceConfig work = *m_pConfig;
    auto refuse = [this](const QString& problem) {
        ui::UiServices::Instance().MessageBox(this, problem, windowTitle());
        return false;
    };

    if (work.setModuleName(m_name) != proto::TextResult::Ok)
        return refuse(Tr("设备名: 最多%1个字节!", "Name: at most %1 bytes!").arg(proto::kModuleNameField.maxBytes()));

    if (includeMac) {
        proto::Mac mac{};
        for (std::size_t i = 0; i < kMacBoxes.size(); ++i) {
            const QByteArray text = ItemText(kMacBoxes[i]).toUtf8();
            mac[i] = static_cast<std::uint8_t>(proto::ParseHex(std::string_view(text.constData(), text.size()), 4));
        }
        work.setModuleMac(mac);
    }

    // Read whether enabled or not.
    work.setModuleIp(IpField(kIpField)->GetAddress());
    work.setSubnetMask(IpField(kMaskField)->GetAddress());
    work.setGateway(IpField(kGatewayField)->GetAddress());

    // loginEnabled stays as read or loaded: its check box (1060) is never
    // shown, so collecting it would always switch the login off.
    work.setDhcpEnabled(IsChecked(kDhcpCheck));
    work.setSerialNegotiation(IsChecked(kSerialNegoCheck));

    // The login data comes from the shared credentials object; m_userName and m_password are not
    // read here.
    ui::Credentials().ApplyTo(work);

    QString problem;
    // Only the pages on show are collected. With two ports, a refusal by dual page 2 ends the test
    // before dual page 1 is asked, so problem keeps the first refusal's text. The second port's
    // enabled flag is left alone here: OnPort2Switch writes it.
    if (m_port2Enabled == 1) {
        if (!m_pDualPage2->CollectPortConfig(work, &problem) || !m_pDualPage1->CollectPortConfig(work, &problem))
            return refuse(problem);
    } else if (!m_pSinglePage->CollectPortConfig(work, &problem)) {
        return refuse(problem);
    }

    *m_pConfig = work;
    return true;
}

// Changes only which fields accept input; the block learns of the switch in CollectConfig.
void CMainDlg::OnDhcpSwitch() {
    const bool on = IsChecked(kDhcpCheck);
    for (int id : kAddressFields) EnableItem(id, !on);
}

void CMainDlg::OnPort2Switch() {
    const int on = IsChecked(kPort2Check) ? 1 : 0;

    // The pages being hidden are collected first; when one refuses, the
    // switch stays where it was and nothing is lost.
    proto::DeviceConfig work = *m_pConfig;
    QString problem;
    // The box has already changed when this runs, so on is the new state: on = 1 means the single
    // page is still the one showing and is collected.
    const bool collected = on ? m_pSinglePage->CollectPortConfig(work, &problem)
                              : m_pDualPage2->CollectPortConfig(work, &problem) &&
                                    m_pDualPage1->CollectPortConfig(work, &problem);
    if (!collected) {
        // Undoes the click: with on = 1 the box is cleared again, matching m_port2Enabled, which
        // has not changed.
        SetCheck(kPort2Check, !on);
        ui::UiServices::Instance().MessageBox(this, problem, windowTitle());
        return;
    }
    work.port(0).setPortEnabled(on != 0);
    *m_pConfig = work;
    m_port2Enabled = on;

    if (on) {
        ShowItem(kDualTabsId, true);
        ShowItem(kSingleTabsId, false);
        // Port index 1 has a page in each host, so the pages coming into view are filled from the
        // block, which now holds what the other host collected. Their DoDataExchange runs at once
        // instead of waiting for a posted refresh.
        m_pDualPage2->ShowPortConfig(*m_pConfig);
        m_pDualPage1->ShowPortConfig(*m_pConfig);
        m_pDualPage2->DoDataExchange(true);
        m_pDualPage1->DoDataExchange(true);
    } else {
        m_pSinglePage->ShowPortConfig(*m_pConfig);
        m_pSinglePage->DoDataExchange(true);
        ShowItem(kDualTabsId, false);
        ShowItem(kSingleTabsId, true);
    }
}

// Only ticking the box opens the dialog; clearing it does nothing. The dialog borrows the block,
// which the main window owns; loading and collecting assign into that object rather than replace
// it, so its address stays the same.
void CMainDlg::OnUserLoginSwitch() {
    if (!IsChecked(kUserLoginCheck)) return;
    ui::CUserInfoDlg dlg(this);
    dlg.m_pConfig = m_pConfig.get();
    dlg.OnInitDialog();
    dlg.exec();
}

void CMainDlg::OnHelpClicked(int id) {
    const QString text = ui::MainHelpText(id, IsChinese());
    if (text.isEmpty()) return;
    ui::UiServices::Instance().MessageBox(this, text, windowTitle());
}

void CMainDlg::OnSaveConfig() {
    SetStatus(*this, "%s", "");  // clears the line: the prefix alone
    DoDataExchange(false);
    if (!CollectConfig(false)) return;

    auto& services = ui::UiServices::Instance();
    // The block has already taken the collected values here, so cancelling the file choice drops
    // the save but not them.
    const QString chosen = services.GetSaveFileName(this, kCfgFilterName, kCfgPattern);
    if (chosen.isEmpty()) return;

    switch (files::SaveCfgFile(files::CfgFileNameFor(chosen), *m_pConfig)) {
    case files::CfgStatus::Ok:
        services.MessageBox(this, Tr("保存成功！", "Save Success!"), windowTitle());
        break;
    case files::CfgStatus::OpenFailed:
        services.MessageBox(this, Tr("保存失败: 无法打开文件!", "Save Failed: cannot open the file!"), windowTitle());
        break;
    default:
        services.MessageBox(this, Tr("保存失败: 写入文件出错!", "Save Failed: error writing the file!"),
                            windowTitle());
        break;
    }
}

void CMainDlg::OnLoadConfig() {
    auto& services = ui::UiServices::Instance();
    const QString path = services.GetOpenFileName(this, kCfgFilterName, kCfgPattern);
    if (path.isEmpty()) return;

    // Loaded into a separate object: a file that fails to load leaves the block and the controls
    // untouched.
    proto::DeviceConfig loaded;
    switch (files::LoadCfgFile(path, &loaded)) {
    case files::CfgStatus::Ok:
        break;
    case files::CfgStatus::TooShort:
        services.MessageBox(this,
                            Tr("加载失败: 文件不足%1字节!", "Load Failed: the file is shorter than %1 bytes!")
                                .arg(proto::DeviceConfig::size()),
                            windowTitle());
        return;
    default:
        services.MessageBox(this, Tr("加载失败: 无法读取文件!", "Load Failed: cannot read the file!"), windowTitle());
        return;
    }

    *m_pConfig = loaded;
    ShowConfig();
    services.MessageBox(this, Tr("加载成功!", "Load Success!"), windowTitle());
}

}  // namespace orb::app
