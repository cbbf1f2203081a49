// The basic settings of the main window: module name, DHCP, IP address,
// mask, gateway and serial negotiation, with their help labels. Its controls
// live in the main window's own area (the "Basic" group), so the page is the
// object that owns their behaviour rather than a widget of its own.
#pragma once

#include <QObject>
#include <array>

#include "gui/layout.h"
#include "gui/pages/config_page.h"
#include "gui/pages/text_field.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace orb::gui::widgets {
class HelpLabel;
class IpField;
}  // namespace orb::gui::widgets

namespace orb::gui::pages {

class BasicSettingsPage : public QObject, public ConfigPage {
    Q_OBJECT
public:
    // Builds the controls into `window`, placed in its dialog units.
    BasicSettingsPage(QWidget* window, const layout::DialogUnits& units);

    // A current block shows every field; a legacy record its name and addresses.
    void load(const proto::ModuleConfig& value) override;
    std::optional<QString> save(proto::ModuleConfig& value) override;

    // The DHCP and serial-negotiation rows exist on current modules only.
    void setCurrentOnlyRowsEnabled(bool enabled);

    QLineEdit* nameEdit() const { return m_name.edit(); }
    QCheckBox* dhcpBox() const { return m_dhcp; }
    QCheckBox* serialNegoBox() const { return m_serialNego; }
    widgets::IpField* ipField() const { return m_ip; }
    widgets::IpField* maskField() const { return m_mask; }
    widgets::IpField* gatewayField() const { return m_gateway; }

private:
    void onDhcpClicked();
    void enableAddresses(bool enabled);

    QWidget* m_window;
    TextField m_name;
    QLabel* m_dhcpLabel = nullptr;
    QCheckBox* m_dhcp = nullptr;
    widgets::HelpLabel* m_dhcpHelp = nullptr;
    widgets::IpField* m_ip = nullptr;
    widgets::IpField* m_mask = nullptr;
    widgets::IpField* m_gateway = nullptr;
    QLabel* m_serialNegoLabel = nullptr;
    QCheckBox* m_serialNego = nullptr;
    widgets::HelpLabel* m_serialNegoHelp = nullptr;
};

}  // namespace orb::gui::pages
