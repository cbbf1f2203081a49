#include "gui/pages/port_page.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <iterator>
#include <string>
#include <string_view>

#include "config/field_words.h"
#include "config/fields.h"
#include "config/write_rules.h"
#include "gui/texts.h"
#include "gui/ui_services.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/choice_box.h"
#include "gui/widgets/help_label.h"
#include "gui/widgets/ip_field.h"

namespace orb::gui::pages {
namespace {

using layout::Port;

constexpr int kTcpServer = static_cast<int>(proto::NetMode::TcpServer);
constexpr int kDestTypeIp = 0;
constexpr int kDestTypeDomain = 1;

// Screen readers have always announced a port page as a dialog inside the
// window; it stays one for them.
QAccessibleInterface* pageAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(PortPage::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    return nullptr;
}

// Selection for a stored value, none when the value is no item.
int indexFor(int value, int count) { return value >= 0 && value < count ? value : -1; }

}  // namespace

PortPage::PortPage(int record, QWidget* parent) : QWidget(parent), m_record(record) {
    static const bool factoryInstalled = (QAccessible::installFactory(pageAccessible), true);
    (void)factoryInstalled;
    setFont(layout::windowFont(layout::kPortFontPoints));
    resize(layout::DialogUnits(font()).size(layout::kPortSize.width(), layout::kPortSize.height()));
    build();

    m_domain.show({}, proto::kDomainNameField);
    showRemembered();
    showDomainRow(false);
    fillSelectors();
    m_destType->select(kDestTypeIp);
    m_mode->select(kTcpServer);
    for (widgets::ChoiceBox* box : {m_baud, m_dataBits, m_stopBits, m_parity}) box->select(-1);
    for (QWidget* w : {static_cast<QWidget*>(m_random), static_cast<QWidget*>(m_destType),
                       static_cast<QWidget*>(m_destIp), static_cast<QWidget*>(m_destPort)})
        w->setEnabled(false);
    // The second port has no destination type and no link-loss or
    // clear-buffer choice of its own.
    if (m_record == kPort2Record)
        for (QWidget* w : {static_cast<QWidget*>(m_destType), static_cast<QWidget*>(m_clearBuffer),
                           static_cast<QWidget*>(m_closeConnection)})
            w->setEnabled(false);
    // The retry row belongs to the legacy layout only.
    for (QWidget* w : m_retryRow) w->setVisible(false);

    connect(m_mode, &QComboBox::activated, this, &PortPage::onModeChosen);
    connect(m_destType, &QComboBox::activated, this, &PortPage::onDestTypeChosen);
    connect(m_baud, &QComboBox::activated, this, [this] { m_baudUnlisted = false; });
    connect(m_random, &QCheckBox::clicked, this, [this] { m_localPort->setEnabled(!m_random->isChecked()); });
}

void PortPage::build() {
    const layout::DialogUnits units(font());
    auto label = [&](Port item, Text caption) {
        auto* l = new QLabel(text(caption), this);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        units.place(l, layout::rect(item));
        return l;
    };
    auto edit = [&](Port item, QLabel* named) {
        auto* e = new QLineEdit(this);
        units.place(e, layout::rect(item));
        widgets::nameField(e, named);
        return e;
    };
    auto choice = [&](Port item, QLabel* named) {
        auto* c = new widgets::ChoiceBox(this);
        units.place(c, layout::rect(item), true);
        widgets::nameField(c, named);
        return c;
    };
    auto check = [&](Port item, Text caption) {
        auto* c = new QCheckBox(text(caption), this);
        units.place(c, layout::rect(item));
        widgets::nameCheckBox(c, nullptr);
        return c;
    };
    auto help = [&](Port item, QLabel* field, Text helpText) {
        auto* h = new widgets::HelpLabel(text(Text::HelpMark), this);
        units.place(h, layout::rect(item));
        widgets::nameHelp(h, field->text());
        connect(h, &widgets::HelpLabel::clicked, this, [this, helpText] { tell(this, text(helpText)); });
        return h;
    };

    QLabel* l = label(Port::ModeLabel, Text::ModeLabel);
    m_mode = choice(Port::Mode, l);
    help(Port::ModeHelp, l, Text::HelpMode);

    l = label(Port::LocalPortLabel, Text::LocalPortLabel);
    m_random = check(Port::Random, Text::Random);
    m_localPort = edit(Port::LocalPort, l);
    help(Port::LocalPortHelp, l, Text::HelpLocalPort);

    QLabel* destTypeLabel = label(Port::DestTypeLabel, Text::DestTypeLabel);
    m_destType = choice(Port::DestType, destTypeLabel);
    QWidget* destTypeHelp = help(Port::DestTypeHelp, destTypeLabel, Text::HelpDestType);

    l = label(Port::DestIpLabel, Text::DestIpLabel);
    m_destIp = new widgets::IpField(this);
    units.place(m_destIp, layout::rect(Port::DestIp));
    widgets::nameField(m_destIp, l);
    m_destIpRow[0] = l;
    m_destIpRow[1] = m_destIp;
    m_destIpRow[2] = help(Port::DestIpHelp, l, Text::HelpDestIp);

    l = label(Port::DomainLabel, Text::DomainLabel);
    m_domain = TextField(edit(Port::Domain, l));
    m_domainRow[0] = l;
    m_domainRow[1] = m_domain.edit();
    m_domainRow[2] = help(Port::DomainHelp, l, Text::HelpDomain);

    l = label(Port::DestPortLabel, Text::DestPortLabel);
    m_destPort = edit(Port::DestPort, l);
    help(Port::DestPortHelp, l, Text::HelpDestPort);

    l = label(Port::BaudLabel, Text::BaudLabel);
    m_baud = choice(Port::Baud, l);
    help(Port::BaudHelp, l, Text::HelpBaud);
    l = label(Port::DataBitsLabel, Text::DataBitsLabel);
    m_dataBits = choice(Port::DataBits, l);
    help(Port::DataBitsHelp, l, Text::HelpDataBits);
    l = label(Port::StopBitsLabel, Text::StopBitsLabel);
    m_stopBits = choice(Port::StopBits, l);
    help(Port::StopBitsHelp, l, Text::HelpStopBits);
    l = label(Port::ParityLabel, Text::ParityLabel);
    m_parity = choice(Port::Parity, l);
    help(Port::ParityHelp, l, Text::HelpParity);

    QLabel* linkLoss = label(Port::LinkLossLabel, Text::LinkLossLabel);
    m_closeConnection = check(Port::CloseConnection, Text::CloseConnection);
    QWidget* linkLossHelp = help(Port::LinkLossHelp, linkLoss, Text::HelpLinkLoss);

    QLabel* packLength = label(Port::PackLengthLabel, Text::PackLengthLabel);
    m_packLength = edit(Port::PackLength, packLength);
    QLabel* packLengthUnit = label(Port::PackLengthUnit, Text::PackLengthUnit);
    QWidget* packLengthHelp = help(Port::PackLengthHelp, packLength, Text::HelpPackLength);

    QLabel* packTimeout = label(Port::PackTimeoutLabel, Text::PackTimeoutLabel);
    m_packTimeout = edit(Port::PackTimeout, packTimeout);
    QLabel* packTimeoutUnit = label(Port::PackTimeoutUnit, Text::PackTimeoutUnit);
    QWidget* packTimeoutHelp = help(Port::PackTimeoutHelp, packTimeout, Text::HelpPackTimeout);

    QLabel* reconnect = label(Port::ReconnectLabel, Text::ReconnectLabel);
    m_clearBuffer = check(Port::ClearBuffer, Text::ClearBuffer);
    QWidget* clearBufferHelp = help(Port::ClearBufferHelp, reconnect, Text::HelpClearBuffer);

    l = label(Port::RetryLabel, Text::RetryLabel);
    m_retry = edit(Port::Retry, l);
    m_retryRow[0] = l;
    m_retryRow[1] = m_retry;
    m_retryRow[2] = help(Port::RetryHelp, l, Text::HelpRetry);

    m_currentOnly = {m_random,     destTypeLabel,     destTypeHelp,    m_destType,      linkLoss,
                     linkLossHelp, m_closeConnection, packLength,      packLengthUnit,  packLengthHelp,
                     m_packLength, packTimeout,       packTimeoutUnit, packTimeoutHelp, m_packTimeout,
                     reconnect,    clearBufferHelp,   m_clearBuffer};
}

void PortPage::fillSelectors() {
    for (std::string_view mode : config::kModeNames)
        m_mode->addChoice(QString::fromLatin1(mode.data(), static_cast<qsizetype>(mode.size())));
    for (std::uint32_t rate : proto::kBaudRates) m_baud->addChoice(QString::number(rate));
    for (const char* bits : {"5", "6", "7", "8"}) m_dataBits->addChoice(QString::fromLatin1(bits));
    for (const char* bits : {"1", "2"}) m_stopBits->addChoice(QString::fromLatin1(bits));
    // The window's own words for the values of the field table, in their stored order.
    const auto words = [](std::string_view key) {
        return config::WordsOf(*config::FindField(proto::Generation::Current, "port1." + std::string(key)))->choices;
    };
    for (Text t : words("useDomain")) m_destType->addChoice(text(t));
    for (Text t : words("parity")) m_parity->addChoice(text(t));
}

QString PortPage::title() const { return text(m_record == kPort1Record ? Text::Port1 : Text::Port2); }

void PortPage::showRemembered() {
    m_localPort->setText(QString::number(m_numbers.localPort));
    m_destPort->setText(QString::number(m_numbers.destPort));
    m_packLength->setText(QString::number(m_numbers.packLength));
    m_packTimeout->setText(QString::number(m_numbers.packTimeout));
    m_retry->setText(QString::number(m_numbers.retry));
}

void PortPage::showDomainRow(bool domain) {
    for (QWidget* w : m_domainRow) w->setVisible(domain);
    for (QWidget* w : m_destIpRow) w->setVisible(!domain);
}

void PortPage::applyModeRule(int mode) {
    if (mode == kTcpServer) {
        for (QWidget* w : {static_cast<QWidget*>(m_random), static_cast<QWidget*>(m_destType),
                           static_cast<QWidget*>(m_destIp), static_cast<QWidget*>(m_destPort)})
            w->setEnabled(false);
        return;
    }
    for (QWidget* w :
         {static_cast<QWidget*>(m_random), static_cast<QWidget*>(m_destIp), static_cast<QWidget*>(m_destPort)})
        w->setEnabled(true);
    m_destType->setEnabled(m_record == kPort1Record);
}

void PortPage::onModeChosen() {
    const int mode = m_mode->selection();
    if (mode < 0) return;  // text typed into the selector: no mode chosen
    if (mode == kTcpServer) m_random->setChecked(false);
    applyModeRule(mode);
    if (mode == kTcpServer) m_localPort->setEnabled(true);
}

void PortPage::onDestTypeChosen() {
    if (m_record != kPort1Record) return;
    const int sel = m_destType->selection();
    if (sel >= 0) showDomainRow(sel == kDestTypeDomain);
}

void PortPage::setLegacyLayout(bool legacy) {
    for (QWidget* w : m_currentOnly) w->setEnabled(!legacy);
    for (QWidget* w : m_retryRow) w->setVisible(legacy);
    if (legacy) return;
    if (m_mode->selection() == kTcpServer) {
        m_random->setEnabled(false);
        m_destType->setEnabled(false);
    }
    if (m_record == kPort2Record) m_destType->setEnabled(false);
}

std::optional<QString> PortPage::readNumbers(Numbers& out) const {
    struct Field {
        QLineEdit* edit;
        unsigned Numbers::*member;
        Text label;
    };
    const Field fields[] = {{m_localPort, &Numbers::localPort, Text::LocalPortLabel},
                            {m_destPort, &Numbers::destPort, Text::DestPortLabel},
                            {m_packLength, &Numbers::packLength, Text::PackLengthLabel},
                            {m_packTimeout, &Numbers::packTimeout, Text::PackTimeoutLabel},
                            {m_retry, &Numbers::retry, Text::RetryLabel}};
    for (const Field& f : fields) {
        const std::optional<unsigned> n = parseUnsigned(f.edit->text());
        if (!n) return title() + u' ' + fieldName(f.label) + text(Text::NotANumber);
        out.*f.member = *n;
    }
    return std::nullopt;
}

void PortPage::load(const proto::ModuleConfig& value) {
    if (const proto::LegacyConfig* r = value.legacy())
        loadLegacy(*r);
    else
        loadRecord(value.current()->port(m_record));
}

void PortPage::loadRecord(const proto::PortConfigView& r) {
    m_mode->select(indexFor(r.netMode(), 4));
    applyModeRule(r.netMode());
    m_random->setChecked(r.randomLocalPort());
    m_localPort->setEnabled(!r.randomLocalPort());
    m_destIp->setAddress(r.destIp());
    // A rate that is not in the table leaves the selector as it was.
    const auto row = proto::BaudIndexOf(r.baudRate());
    if (row) m_baud->select(*row);
    m_baudUnlisted = !row;
    m_dataBits->select(indexFor(r.dataBits() - 5, m_dataBits->count()));
    m_stopBits->select(indexFor(r.stopBits() - 1, m_stopBits->count()));
    m_parity->select(indexFor(r.parity(), m_parity->count()));
    m_closeConnection->setChecked(r.closeOnLinkLoss());
    m_clearBuffer->setChecked(r.clearOnConnect());
    m_numbers = {r.localPort(), r.destPort(), r.packLength(), r.packTimeout(), r.retryCount()};
    m_destType->select(r.useDomain() ? kDestTypeDomain : kDestTypeIp);
    m_domain.show(r.domainName(), proto::kDomainNameField);
    showDomainRow(r.useDomain());
    showRemembered();
}

void PortPage::loadLegacy(const proto::LegacyConfig& r) {
    m_mode->select(indexFor(r.netMode(), m_mode->count()));
    m_numbers.localPort = r.localPort();
    m_destIp->setAddress(r.destIp());
    m_numbers.destPort = r.destPort();
    // As for a block: an unlisted rate leaves the selector as it was, and the
    // flag must describe this module's rate, not the one read before.
    const auto row = proto::BaudIndexOf(r.baudRate());
    if (row) m_baud->select(*row);
    m_baudUnlisted = !row;
    m_numbers.packTimeout = r.packTimeout();
    m_numbers.retry = r.retryCount();
    m_dataBits->select(indexFor(r.dataBits() - 5, m_dataBits->count()));
    m_stopBits->select(indexFor(r.stopBits() - 1, m_stopBits->count()));
    m_parity->select(indexFor(r.parity(), m_parity->count()));
    m_clearBuffer->setChecked(r.clearOnConnect());

    // A legacy module always uses its local port and a destination IP: a
    // Random check or a "Domain" choice left by the previous module would hide
    // the very values that a write sends back.
    m_random->setChecked(false);
    m_localPort->setEnabled(true);
    m_destType->select(kDestTypeIp);
    showDomainRow(false);
    // The destination is editable exactly when the mode shown uses one.
    const bool usesDestination = r.netMode() != kTcpServer;
    m_destIp->setEnabled(usesDestination);
    m_destPort->setEnabled(usesDestination);
    showRemembered();
}

std::optional<QString> PortPage::save(proto::ModuleConfig& value) {
    // Everything is checked before the first byte is written.
    Numbers numbers = m_numbers;
    if (auto refusal = readNumbers(numbers)) return refusal;

    if (proto::LegacyConfig* r = value.legacy()) {
        if (const int mode = m_mode->selection(); mode >= 0) r->setNetMode(static_cast<std::uint8_t>(mode));
        r->setLocalPort(static_cast<std::uint16_t>(numbers.localPort));
        r->setDestIp(m_destIp->address());  // whatever the destination type selected
        r->setDestPort(static_cast<std::uint16_t>(numbers.destPort));
        // Without a selection a coded byte stays as the record holds it.
        if (const auto rate = proto::BaudRateAt(m_baud->selection())) r->setBaudRate(*rate);
        r->setPackTimeout(numbers.packTimeout);
        if (const int sel = m_parity->selection(); sel >= 0) r->setParity(static_cast<std::uint8_t>(sel));
        if (const int sel = m_dataBits->selection(); sel >= 0) r->setDataBits(static_cast<std::uint8_t>(sel + 5));
        if (const int sel = m_stopBits->selection(); sel >= 0) r->setStopBits(static_cast<std::uint8_t>(sel + 1));
        r->setRetryCount(static_cast<std::uint8_t>(numbers.retry));
        r->setClearOnConnect(m_clearBuffer->isChecked());
        m_numbers = numbers;
        return std::nullopt;
    }

    const std::optional<std::string> domain = m_domain.bytesFor(proto::kDomainNameField);
    if (!domain)
        return title() + u' ' + text(Text::DomainTooLong).arg(config::TypedTextRoom(proto::kDomainNameField.width));

    const proto::PortConfigRef r = value.current()->port(m_record);
    r.setPortIndex(static_cast<std::uint8_t>(m_record));
    if (const int mode = m_mode->selection(); mode >= 0) r.setNetMode(static_cast<std::uint8_t>(mode));
    r.setRandomLocalPort(m_random->isChecked());
    r.setLocalPort(static_cast<std::uint16_t>(numbers.localPort));
    const int destType = m_destType->selection();
    if (destType == kDestTypeIp) r.setDestIp(m_destIp->address());
    r.setDestPort(static_cast<std::uint16_t>(numbers.destPort));
    if (const auto rate = proto::BaudRateAt(m_baud->selection()); rate && !m_baudUnlisted) r.setBaudRate(*rate);
    if (const int sel = m_dataBits->selection(); sel >= 0) r.setDataBits(static_cast<std::uint8_t>(sel + 5));
    if (const int sel = m_stopBits->selection(); sel >= 0) r.setStopBits(static_cast<std::uint8_t>(sel + 1));
    if (const int sel = m_parity->selection(); sel >= 0) r.setParity(static_cast<std::uint8_t>(sel));
    r.setCloseOnLinkLoss(m_closeConnection->isChecked());
    r.setPackLength(numbers.packLength);
    r.setPackTimeout(numbers.packTimeout);
    r.setClearOnConnect(m_clearBuffer->isChecked());
    if (destType >= 0) r.setUseDomain(destType == kDestTypeDomain);
    storeText(r.mutableBytes().subspan(proto::kDomainNameField.offset, proto::kDomainNameField.width), *domain);
    r.setRetryCount(static_cast<std::uint8_t>(numbers.retry));
    m_numbers = numbers;
    return std::nullopt;
}

}  // namespace orb::gui::pages
