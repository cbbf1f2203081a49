/*
 * Lets the operator confirm or change a login name and password. OnInitDialog builds the controls
 * and copies the block's texts into the edits; a click on OK leads to OnOK, which reads both edits
 * back and passes them to Credentials(). The configuration block is only read, so new texts do not
 * reach it from here.
 */
#include "ui/user_info_dlg.h"

#include <array>
#include <string>

#include "app/language.h"
#include "ui/login_credentials.h"

namespace orb::ui {
namespace {

constexpr int kOk = 1;
constexpr int kUserEdit = 1059;
constexpr int kPasswordEdit = 1061;

constexpr std::array kUserInfoControls{
    ControlTemplate{kOk, Kind::DefaultButton, "OK", nullptr, 66, 28, 50, 14},
    ControlTemplate{1129, Kind::Static, "用户名:", "Name:", 4, 12, 37, 8},
    ControlTemplate{kUserEdit, Kind::Edit, "", nullptr, 43, 10, 47, 14, 1129},
    ControlTemplate{1153, Kind::Static, "密码:", "Password:", 97, 13, 35, 8},
    ControlTemplate{kPasswordEdit, Kind::PasswordEdit, "", nullptr, 133, 10, 46, 14, 1153},
};

constexpr DialogTemplate kUserInfoTemplate{kUserInfoTemplateId, 187, 51, 10, "用户名密码设置", "User Info Input",
                                           kUserInfoControls};

}  // namespace

const DialogTemplate& UserInfoDialogTemplate() { return kUserInfoTemplate; }

CUserInfoDlg::CUserInfoDlg(QWidget* parent) : DialogBase(kUserInfoTemplate, parent) {}

CUserInfoDlg::~CUserInfoDlg() = default;

bool CUserInfoDlg::OnInitDialog() {
    // A repeated call must not build the controls twice or overwrite typed text. For the same
    // reason m_pConfig has to be set before the first call; without it both edits start empty.
    if (m_initialised) return true;
    m_initialised = true;
    // English captions come with the template for English mode.
    BuildFromTemplate(app::IsChinese());
    std::string user = m_pConfig ? m_pConfig->loginUser() : std::string();
    std::string password = m_pConfig ? m_pConfig->loginPassword() : std::string();
    ExchangeBytes(kUserEdit, user, true);
    ExchangeBytes(kPasswordEdit, password, true);
    // Focus on OK, so that Enter confirms the shown values at once.
    if (QWidget* ok = Item(kOk)) ok->setFocus(Qt::OtherFocusReason);
    return true;
}

void CUserInfoDlg::OnControlClicked(int id) {
    if (id == kOk) OnOK();
}

void CUserInfoDlg::OnOK() {
    std::string user;
    std::string password;
    // Untouched edits give back the block's own bytes.
    ExchangeBytes(kUserEdit, user, false);
    ExchangeBytes(kPasswordEdit, password, false);
    // Stored before accept() ends the dialog, so code that resumes after a modal run already finds
    // the new credentials.
    Credentials().Confirm(user, password);
    accept();
}

}  // namespace orb::ui
