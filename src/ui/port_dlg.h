// A port settings page (template 134): shows one serial port record of the
// configuration block, writes it back, keeps its controls enabled and shown
// according to the network mode and the destination type, switches between
// the current and the legacy layout, and asks the main window to write its
// port alone (button 1127, message 1026).
#pragma once

#include <QString>
#include <string>

#include "protocol/device_config.h"
#include "ui/dialog.h"

namespace orb::ui {

class IpAddressCtrl;

inline constexpr int kPortTemplateId = 134;
const DialogTemplate& PortDialogTemplate();

// Control ids of the page that the rest of the program addresses.
namespace port_id {
inline constexpr int kRandom = 1082;
inline constexpr int kLocalPort = 1083;
inline constexpr int kDestIp = 1084;
inline constexpr int kDestPort = 1085;
inline constexpr int kNetMode = 1086;
inline constexpr int kBaud = 1068;
inline constexpr int kDataBits = 1069;
inline constexpr int kStopBits = 1070;
inline constexpr int kParity = 1071;
inline constexpr int kCloseOnLinkLoss = 1072;
inline constexpr int kPackLength = 1073;
inline constexpr int kPackTimeout = 1074;
inline constexpr int kRetryCount = 1075;
inline constexpr int kClearOnConnect = 1076;
inline constexpr int kDomainName = 1078;
inline constexpr int kDestType = 1120;
inline constexpr int kSetPort = 1127;
inline constexpr int kRetryLabel = 1136;
inline constexpr int kRetryHelp = 1111;
}  // namespace port_id

class CPortDlg : public DialogBase {
    Q_OBJECT
public:
    // portIndex: the record this page edits (1: "Port 1", 0: "Port 2").
    explicit CPortDlg(int portIndex = 1, QWidget* parent = nullptr);
    ~CPortDlg() override;

    // Builds the controls as a child of parent in the language chosen and
    // sets the initial state. Called once, by the tab host.
    void Create(QWidget* parent);
    bool IsCreated() const { return m_created; }

    // Members <-> edits 1083, 1085, 1078, 1073, 1074, 1075, in this order.
    // From the controls: false when a numeric edit does not hold an unsigned
    // decimal number (that member keeps its value; BadEditId() names it).
    bool DoDataExchange(bool toControls);
    int BadEditId() const { return m_badEditId; }

    // Record m_portIndex of config onto the page. The edits take the members
    // at the next refresh of the views.
    void ShowPortConfig(const proto::DeviceConfig& config);
    // The page into record m_portIndex of config. Refuses (false, config
    // untouched, *problem = a message naming the field) when a numeric edit
    // holds no number or the domain name does not fit its field. A selector
    // without a selection keeps the record's byte.
    bool CollectPortConfig(proto::DeviceConfig& config, QString* problem = nullptr);
    void SetLegacyLayout(bool legacy);

    // "端口1"/"Port 1" for index 1, "端口2"/"Port 2" for index 0.
    QString PortTitle() const;

    int m_portIndex;
    IpAddressCtrl* m_destIpCtrl = nullptr;  // 1084
    unsigned m_localPort = 0;
    unsigned m_destPort = 0;
    std::string m_domainName;  // raw bytes
    unsigned m_packLength = 0;
    unsigned m_packTimeout = 0;  // unit 10 ms
    unsigned m_retryCount = 0;

protected:
    bool OnInitDialog();
    void OnControlClicked(int id) override;
    void OnSelectionChanged(int id) override;

private:
    void FillSelectors();
    void ApplyNetModeRuleShown(int mode);
    void OnNetModeChanged();
    void OnDestTypeChanged();
    void ShowDomainRow(bool domain);
    void OnHelpClicked(int id);
    void OnSetPort();

    bool m_created = false;
    // The record shown carried a rate the selector does not list; until the
    // operator picks a rate, a collect keeps the record's rate rather than
    // writing the one the selector still shows from an earlier record.
    bool m_baudUnlisted = false;
    int m_badEditId = 0;
};

}  // namespace orb::ui
