#include "gui/pages/basic_settings_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "config/write_rules.h"
#include "gui/texts.h"
#include "gui/ui_services.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/help_label.h"
#include "gui/widgets/ip_field.h"

namespace orb::gui::pages {
namespace {

using layout::Main;
using widgets::HelpLabel;

QLabel* makeLabel(QWidget* parent, Text caption) {
    auto* label = new QLabel(text(caption), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

BasicSettingsPage::BasicSettingsPage(QWidget* window, const layout::DialogUnits& units)
    : QObject(window), m_window(window) {
    // Created in the order of the window's tab chain.
    auto* group = new QGroupBox(text(Text::BasicGroup), window);
    group->setFocusPolicy(Qt::NoFocus);
    units.place(group, Main::BasicGroup);

    QLabel* nameLabel = makeLabel(window, Text::NameLabel);
    units.place(nameLabel, Main::NameLabel);
    m_name = TextField(new QLineEdit(window));
    units.place(m_name.edit(), Main::Name);
    widgets::nameField(m_name.edit(), nameLabel);

    m_dhcpLabel = makeLabel(window, Text::DhcpLabel);
    units.place(m_dhcpLabel, Main::DhcpLabel);
    m_dhcp = new QCheckBox(text(Text::On), window);
    units.place(m_dhcp, Main::Dhcp);
    widgets::nameCheckBox(m_dhcp, m_dhcpLabel);

    struct AddressRow {
        Main label, field;
        Text caption;
        widgets::IpField** member;
    };
    const AddressRow rows[] = {{Main::IpLabel, Main::Ip, Text::IpLabel, &m_ip},
                               {Main::MaskLabel, Main::Mask, Text::MaskLabel, &m_mask},
                               {Main::GatewayLabel, Main::Gateway, Text::GatewayLabel, &m_gateway}};
    for (const AddressRow& row : rows) {
        QLabel* label = makeLabel(window, row.caption);
        units.place(label, row.label);
        *row.member = new widgets::IpField(window);
        units.place(*row.member, row.field);
        widgets::nameField(*row.member, label);
    }

    m_serialNegoLabel = makeLabel(window, Text::SerialNegoLabel);
    units.place(m_serialNegoLabel, Main::SerialNegoLabel);
    m_serialNego = new QCheckBox(text(Text::On), window);
    units.place(m_serialNego, Main::SerialNego);
    widgets::nameCheckBox(m_serialNego, m_serialNegoLabel);

    struct Help {
        Main place;
        Text label, help;
        HelpLabel** member;
    };
    HelpLabel* unused = nullptr;
    const Help helps[] = {{Main::NameHelp, Text::NameLabel, Text::HelpName, &unused},
                          {Main::DhcpHelp, Text::DhcpLabel, Text::HelpDhcp, &m_dhcpHelp},
                          {Main::IpHelp, Text::IpLabel, Text::HelpIp, &unused},
                          {Main::MaskHelp, Text::MaskLabel, Text::HelpMask, &unused},
                          {Main::GatewayHelp, Text::GatewayLabel, Text::HelpGateway, &unused},
                          {Main::SerialNegoHelp, Text::SerialNegoLabel, Text::HelpSerialNego, &m_serialNegoHelp}};
    for (const Help& h : helps) {
        auto* help = new HelpLabel(text(Text::HelpMark), window);
        units.place(help, h.place);
        widgets::nameHelp(help, text(h.label));
        connect(help, &HelpLabel::clicked, this, [this, id = h.help] { tell(m_window, text(id)); });
        *h.member = help;
    }

    connect(m_dhcp, &QCheckBox::clicked, this, &BasicSettingsPage::onDhcpClicked);
}

void BasicSettingsPage::enableAddresses(bool enabled) {
    for (widgets::IpField* field : {m_ip, m_gateway, m_mask}) field->setEnabled(enabled);
}

void BasicSettingsPage::onDhcpClicked() { enableAddresses(!m_dhcp->isChecked()); }

void BasicSettingsPage::setCurrentOnlyRowsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_dhcpLabel, m_dhcp, m_dhcpHelp, m_serialNegoLabel, m_serialNego,
                                                      m_serialNegoHelp})
        w->setEnabled(enabled);
}

void BasicSettingsPage::load(const proto::ModuleConfig& value) {
    if (const proto::LegacyConfig* r = value.legacy()) {
        m_name.show(r->moduleName(), proto::kLegacyNameField);
        m_ip->setAddress(r->moduleIp());
        m_mask->setAddress(r->subnetMask());
        m_gateway->setAddress(r->gateway());
        return;
    }
    const proto::DeviceConfig& c = *value.current();
    m_name.show(c.moduleName(), proto::kModuleNameField);
    m_ip->setAddress(c.moduleIp());
    m_gateway->setAddress(c.gateway());
    m_mask->setAddress(c.subnetMask());
    m_dhcp->setChecked(c.dhcpEnabled());
    enableAddresses(!c.dhcpEnabled());
    m_serialNego->setChecked(c.serialNegotiation());
}

std::optional<QString> BasicSettingsPage::save(proto::ModuleConfig& value) {
    const proto::TextField& nameField = value.legacy() ? proto::kLegacyNameField : proto::kModuleNameField;
    const std::optional<std::string> name = m_name.bytesFor(nameField);
    if (!name) return text(Text::NameTooLong).arg(config::TypedTextRoom(nameField.width));
    storeText(value.bytes().subspan(nameField.offset, nameField.width), *name);

    // The addresses are taken whether their fields are enabled or not.
    if (proto::LegacyConfig* r = value.legacy()) {
        r->setModuleIp(m_ip->address());
        r->setSubnetMask(m_mask->address());
        r->setGateway(m_gateway->address());
        return std::nullopt;
    }
    proto::DeviceConfig& c = *value.current();
    c.setModuleIp(m_ip->address());
    c.setSubnetMask(m_mask->address());
    c.setGateway(m_gateway->address());
    c.setDhcpEnabled(m_dhcp->isChecked());
    c.setSerialNegotiation(m_serialNego->isChecked());
    return std::nullopt;
}

}  // namespace orb::gui::pages
