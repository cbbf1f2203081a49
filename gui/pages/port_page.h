// The settings of one serial port: network mode, local port, destination by
// IP or by domain name, the serial line, packing and the reconnect choice. A
// current module's page edits one record of the block ("Port 1" is record 1,
// "Port 2" record 0); a legacy module's settings show on the "Port 1" page in
// the legacy layout (a retry count, no packing or link-loss choices).
#pragma once

#include <QWidget>

#include "gui/layout.h"
#include "gui/pages/config_page.h"
#include "gui/pages/text_field.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace orb::gui::widgets {
class ChoiceBox;
class HelpLabel;
class IpField;
}  // namespace orb::gui::widgets

namespace orb::gui::pages {

class PortPage : public QWidget, public ConfigPage {
    Q_OBJECT
public:
    static constexpr int kPort1Record = 1;
    static constexpr int kPort2Record = 0;

    explicit PortPage(int record, QWidget* parent = nullptr);

    void load(const proto::ModuleConfig& value) override;
    // Refuses a numeric field that holds no unsigned decimal number and a
    // typed domain name that does not fit. A selector without a selection
    // keeps the record's byte.
    std::optional<QString> save(proto::ModuleConfig& value) override;
    void setLegacyLayout(bool legacy);
    // The numbers and the domain name as last shown or saved, back into
    // their edits (what a newly shown module leaves unchanged).
    void showRemembered();

    int record() const { return m_record; }
    QString title() const;  // "Port 1" / "Port 2" in the language in use

    // The controls, for the window's tests.
    widgets::ChoiceBox* modeBox() const { return m_mode; }
    QCheckBox* randomBox() const { return m_random; }
    QLineEdit* localPortEdit() const { return m_localPort; }
    widgets::ChoiceBox* destTypeBox() const { return m_destType; }
    widgets::IpField* destIpField() const { return m_destIp; }
    QLineEdit* domainEdit() const { return m_domain.edit(); }
    QLineEdit* destPortEdit() const { return m_destPort; }
    widgets::ChoiceBox* baudBox() const { return m_baud; }
    widgets::ChoiceBox* dataBitsBox() const { return m_dataBits; }
    widgets::ChoiceBox* stopBitsBox() const { return m_stopBits; }
    widgets::ChoiceBox* parityBox() const { return m_parity; }
    QCheckBox* closeConnectionBox() const { return m_closeConnection; }
    QLineEdit* packLengthEdit() const { return m_packLength; }
    QLineEdit* packTimeoutEdit() const { return m_packTimeout; }
    QCheckBox* clearBufferBox() const { return m_clearBuffer; }
    QLineEdit* retryEdit() const { return m_retry; }

private:
    struct Numbers {
        unsigned localPort = 0, destPort = 0, packLength = 0, packTimeout = 0, retry = 0;
    };

    void build();
    void fillSelectors();
    void loadRecord(const proto::PortConfigView& r);
    void loadLegacy(const proto::LegacyConfig& r);
    std::optional<QString> readNumbers(Numbers& out) const;
    void showDomainRow(bool domain);
    void applyModeRule(int mode);  // the mode shown: what depends on it
    void onModeChosen();
    void onDestTypeChosen();

    const int m_record;
    Numbers m_numbers;
    // The record shown carried a rate the selector does not list; until the
    // operator picks a rate, a save keeps the record's rate rather than
    // writing the one the selector still shows from an earlier record.
    bool m_baudUnlisted = false;

    widgets::ChoiceBox* m_mode = nullptr;
    QCheckBox* m_random = nullptr;
    QLineEdit* m_localPort = nullptr;
    widgets::ChoiceBox* m_destType = nullptr;
    QWidget* m_destIpRow[3] = {};
    widgets::IpField* m_destIp = nullptr;
    QWidget* m_domainRow[3] = {};
    TextField m_domain;
    QLineEdit* m_destPort = nullptr;
    widgets::ChoiceBox* m_baud = nullptr;
    widgets::ChoiceBox* m_dataBits = nullptr;
    widgets::ChoiceBox* m_stopBits = nullptr;
    widgets::ChoiceBox* m_parity = nullptr;
    QCheckBox* m_closeConnection = nullptr;
    QLineEdit* m_packLength = nullptr;
    QLineEdit* m_packTimeout = nullptr;
    QCheckBox* m_clearBuffer = nullptr;
    QLineEdit* m_retry = nullptr;
    QWidget* m_retryRow[3] = {};
    std::vector<QWidget*> m_currentOnly;  // disabled in the legacy layout
};

}  // namespace orb::gui::pages
