// The About box: icon, program name and version, OK. Its texts exist in
// Chinese only.
#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

namespace orb::gui::dialogs {

// The program icon, every size the resources hold.
QIcon programIcon();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QLabel* iconLabel() const { return m_icon; }
    QPushButton* okButton() const { return m_ok; }

private:
    QLabel* m_icon = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace orb::gui::dialogs
