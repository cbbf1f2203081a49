#include "net/adapter_choice.h"

#include <algorithm>
#include <cstdio>

namespace orb::net {

std::string DescribeAdapters(std::span<const Adapter> adapters) {
    if (adapters.empty()) return "  (none)\n";
    std::size_t nameWidth = 0, addressWidth = 0;
    std::vector<std::string> addresses;
    for (const Adapter& h : adapters) {
        std::string address = h.ipv4;
        if (h.prefix >= 0) address += "/" + std::to_string(h.prefix);
        nameWidth = std::max(nameWidth, h.name.size());
        addressWidth = std::max(addressWidth, address.size());
        addresses.push_back(std::move(address));
    }
    std::string out;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        std::string line = "  " + adapters[i].name;
        line.resize(2 + nameWidth + 2, ' ');
        line += addresses[i];
        const std::string mac = FormatHardwareAddress(adapters[i].hardwareAddress);
        if (!mac.empty()) {
            line.resize(2 + nameWidth + 2 + addressWidth + 2, ' ');
            line += mac;
        }
        out += line + "\n";
    }
    return out;
}

orb::Result<Adapter> ChooseAdapter(std::span<const Adapter> adapters, const std::optional<std::string>& wanted) {
    const std::string list = "adapters:\n" + DescribeAdapters(adapters);
    if (wanted) {
        for (const Adapter& h : adapters) {
            if (h.name == *wanted || h.ipv4 == *wanted) return h;
        }
        return InvalidError("adapter \"" + *wanted + "\": no usable adapter has that name or address; " + list);
    }
    if (adapters.size() == 1) return adapters.front();
    if (adapters.empty()) {
        return InvalidError("no usable network adapter (one that is up, not loopback, with an IPv4 address)");
    }
    return InvalidError("several adapters; choose one with -a NAME or -a ADDRESS (or ORBTALLIX_ADAPTER); " + list);
}

orb::Result<std::vector<Adapter>> ChooseAdapters(std::span<const Adapter> adapters,
                                                 const std::optional<std::string>& wanted) {
    if (wanted && *wanted != kAllAdapters) {
        auto one = ChooseAdapter(adapters, wanted);
        if (!one) return one.error();
        return std::vector<Adapter>{std::move(*one)};
    }
    if (adapters.empty()) return ChooseAdapter(adapters, std::nullopt).error();
    return std::vector<Adapter>(adapters.begin(), adapters.end());
}

}  // namespace orb::net
