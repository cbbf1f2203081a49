// The window's words for the fields of its pages.
#include "config/field_words.h"

#include <array>

namespace orb::config {
namespace {

using T = UiText;

// Indexed by the switch's value: false is the IP wording, true the domain wording.
constexpr std::array<UiText, 2> kDestTypeWords{T::DestTypeIp, T::DestTypeDomain};
// In the order of the stored byte, so it has to run parallel to kParityNames.
constexpr std::array<UiText, 5> kParityWords{T::ParityOdd, T::ParityEven, T::ParityMark, T::ParitySpace, T::ParityNone};
// Catches a name added to one list and not the other. It compares lengths only; a changed order
// has to be carried over by hand.
static_assert(kParityWords.size() == kParityNames.size());

// One row serves every field with its key, so "mode" covers port1.mode, port2.mode and a legacy
// module's mode. The second column separates port rows from basic ones, and WordsOf relies on it.
// An empty {} means there is no such text, and a row that ends early has no words for its values.
constexpr FieldWords kWords[] = {
    {"name", false, T::NameLabel, T::HelpName, {}, {}},
    {"dhcp", false, T::DhcpLabel, T::HelpDhcp, T::On, {}},
    {"ip", false, T::IpLabel, T::HelpIp, {}, {}},
    {"mask", false, T::MaskLabel, T::HelpMask, {}, {}},
    {"gateway", false, T::GatewayLabel, T::HelpGateway, {}, {}},
    {"serialNegotiation", false, T::SerialNegoLabel, T::HelpSerialNego, T::On, {}},
    {"port2Enabled", false, T::Port2Switch, {}, T::Port2Switch, {}},
    {"mode", true, T::ModeLabel, T::HelpMode, {}, {}},
    {"localPort", true, T::LocalPortLabel, T::HelpLocalPort, {}, {}},
    {"randomLocalPort", true, T::LocalPortLabel, T::HelpLocalPort, T::Random, {}},
    {"useDomain", true, T::DestTypeLabel, T::HelpDestType, {}, {}, kDestTypeWords},
    {"destIp", true, T::DestIpLabel, T::HelpDestIp, {}, {}},
    {"destDomain", true, T::DomainLabel, T::HelpDomain, {}, {}},
    {"destPort", true, T::DestPortLabel, T::HelpDestPort, {}, {}},
    {"baudRate", true, T::BaudLabel, T::HelpBaud, {}, {}},
    {"dataBits", true, T::DataBitsLabel, T::HelpDataBits, {}, {}},
    {"stopBits", true, T::StopBitsLabel, T::HelpStopBits, {}, {}},
    {"parity", true, T::ParityLabel, T::HelpParity, {}, {}, kParityWords},
    {"closeOnLinkLoss", true, T::LinkLossLabel, T::HelpLinkLoss, T::CloseConnection, {}},
    {"packLength", true, T::PackLengthLabel, T::HelpPackLength, {}, T::PackLengthUnit},
    {"packTimeout", true, T::PackTimeoutLabel, T::HelpPackTimeout, {}, T::PackTimeoutUnit},
    {"retryCount", true, T::RetryLabel, T::HelpRetry, {}, {}},
    {"clearOnConnect", true, T::ReconnectLabel, T::HelpClearBuffer, T::ClearBuffer, {}},
};

bool IsPortGroup(std::string_view group) { return group == "port1" || group == "port2"; }

}  // namespace

std::span<const FieldWords> AllFieldWords() { return kWords; }

// The pointer leads into the constant table, so it stays valid for the whole run.
const FieldWords* WordsOf(const Field& field) {
    // A legacy module keeps its one port's fields at the top level.
    const bool asPort =
        IsPortGroup(field.group) || (field.group.empty() && field.generation == proto::Generation::Legacy);
    if (!field.group.empty() && !asPort) return nullptr;  // identity, login
    for (const FieldWords& w : kWords) {
        if (w.key != field.key) continue;
        // The second half is for legacy modules, where every field counts as a port's because none
        // has a group. Their "ip" has asPort true but a basic row, so the first test fails and the
        // empty group lets it match. A basic row never matches a field inside port1 or port2.
        if (w.portField == asPort || (!w.portField && field.group.empty())) return &w;
    }
    return nullptr;
}

std::optional<UiPage> PageOf(const Field& field) {
    const FieldWords* words = WordsOf(field);
    if (!words) return std::nullopt;
    if (field.group == "port1") return UiPage::Port1;
    if (field.group == "port2") return UiPage::Port2;
    // Has to come before the last line: its row is a basic one, so it would otherwise land on the
    // Basic page.
    if (field.key == "port2Enabled") return UiPage::Window;
    // Only fields without a group get this far. A legacy module's "mode" goes to Port1 by its row,
    // its "ip" to Basic.
    return words->portField ? UiPage::Port1 : UiPage::Basic;
}

UiText PageTitle(UiPage page) {
    switch (page) {
        case UiPage::Window: return UiText::WindowTitle;
        case UiPage::Basic: return UiText::BasicGroup;
        case UiPage::Port1: return UiText::Port1;
        case UiPage::Port2: return UiText::Port2;
    }
    // Reached only by a value outside the enumeration.
    return UiText::WindowTitle;
}

}  // namespace orb::config
