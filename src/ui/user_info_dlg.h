// The login credentials dialog (template 136): shows the user name and
// password of the current block and, when confirmed, keeps the entered texts
// (7 bytes at most each) as the process-wide LoginCredentials.
#pragma once

#include "protocol/device_config.h"
#include "ui/dialog.h"

namespace orb::ui {

inline constexpr int kUserInfoTemplateId = 136;
const DialogTemplate& UserInfoDialogTemplate();

class CUserInfoDlg : public DialogBase {
    Q_OBJECT
public:
    explicit CUserInfoDlg(QWidget* parent = nullptr);
    ~CUserInfoDlg() override;

    // Builds the controls and pre-fills the edits from m_pConfig.
    bool OnInitDialog();

    // The block whose credentials pre-fill the dialog; set by the opener.
    const proto::DeviceConfig* m_pConfig = nullptr;

protected:
    void OnControlClicked(int id) override;
    void OnOK();

private:
    bool m_initialised = false;
};

}  // namespace orb::ui
