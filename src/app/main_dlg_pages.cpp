// The port pages and their two tab hosts: steps 10 to 16 of the main
// window's initialisation, and the refresh of the pages' edit fields.
#include <array>

#include "app/language.h"
#include "app/main_dlg.h"
#include "ui/port_dlg.h"
#include "ui/port_tab_ctrl.h"

namespace orb::app {
namespace {

constexpr int kSingleTabsId = 1097;
constexpr int kDualTabsId = 1098;
constexpr int kPort2SwitchId = 1117;

}  // namespace

void CMainDlg::InitPortPages() {
    if (!m_singleTabs) m_singleTabs = ItemAs<ui::CPortTabCtrl>(kSingleTabsId);
    if (!m_dualTabs) m_dualTabs = ItemAs<ui::CPortTabCtrl>(kDualTabsId);
    Q_ASSERT(m_singleTabs && m_dualTabs);

    // The pages live as long as the window; their tab hosts parent them.
    m_pSinglePage = new ui::CPortDlg(1);
    m_pDualPage2 = new ui::CPortDlg(0);
    m_pDualPage1 = new ui::CPortDlg(1);

    const QString port1 = Tr("端口1", "Port 1");
    const QString port2 = Tr("端口2", "Port 2");

    m_singleTabs->AddPage(port1, m_pSinglePage, ui::kPortTemplateId);
    m_singleTabs->CreatePages();
    ShowItem(kSingleTabsId, true);

    m_dualTabs->AddPage(port1, m_pDualPage1, ui::kPortTemplateId);
    m_dualTabs->AddPage(port2, m_pDualPage2, ui::kPortTemplateId);
    m_dualTabs->CreatePages();
    ShowItem(kDualTabsId, false);

    // The second port has no destination type and no link-loss or
    // clear-buffer choice of its own.
    for (int id : {ui::port_id::kDestType, ui::port_id::kClearOnConnect, ui::port_id::kCloseOnLinkLoss})
        m_pDualPage2->EnableItem(id, false);

    m_port2Enabled = 0;

    // The retry group belongs to the legacy layout only.
    for (ui::CPortDlg* page : {m_pSinglePage, m_pDualPage2, m_pDualPage1})
        for (int id : {ui::port_id::kRetryLabel, ui::port_id::kRetryHelp, ui::port_id::kRetryCount})
            page->ShowItem(id, false);

    ShowItem(kPort2SwitchId, false);
}

void CMainDlg::RefreshPages() {
    for (ui::CPortDlg* page : {m_pSinglePage, m_pDualPage2, m_pDualPage1})
        if (page) page->DoDataExchange(true);
}

}  // namespace orb::app
