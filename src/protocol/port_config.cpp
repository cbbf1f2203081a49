/*
 * Holds the port record work that is more than one field access: finding a baud rate's place in
 * the list and back, copying a whole record, and passing the domain name through the shared text
 * helpers.
 */
#include "protocol/port_config.h"

#include <algorithm>

namespace orb::proto {

std::optional<int> BaudIndexOf(std::uint32_t rate) {
    const auto it = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
    if (it == kBaudRates.end()) return std::nullopt;
    return static_cast<int>(it - kBaudRates.begin());
}

std::optional<std::uint32_t> BaudRateAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kBaudRates.size()) return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(index)];
}

std::string PortConfigView::domainName() const {
    return ReadText(bytes_.subspan(kDomainNameField.offset, kDomainNameField.width));
}

void PortConfigRef::assign(const PortConfigView& other) const {
    const auto src = other.bytes();
    // std::copy must not get a destination that starts inside its source, so assigning a record to
    // itself ends here.
    if (src.data() == bytes_.data()) return;  // records never overlap otherwise
    std::copy(src.begin(), src.end(), bytes_.begin());
}

TextResult PortConfigRef::setDomainName(std::string_view text) const {
    return WriteTerminatedText(bytes_.subspan(kDomainNameField.offset, kDomainNameField.width), text);
}

}  // namespace orb::proto
