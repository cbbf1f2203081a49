// The About box (template 100): icon, program name and version, OK. Its
// texts exist in Chinese only.
#pragma once

#include <QIcon>

#include "ui/dialog.h"

namespace orb::app {

// The program icon (resource 128), every size the resources hold.
QIcon ProgramIcon();

const ui::DialogTemplate& AboutDialogTemplate();  // template 100

class CAboutDlg : public ui::DialogBase {
    Q_OBJECT
public:
    static constexpr int kIconId = 1000;
    static constexpr int kOkId = 1;

    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    void OnControlClicked(int id) override;
};

}  // namespace orb::app
