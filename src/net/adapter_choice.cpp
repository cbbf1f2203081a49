/*
 * Turns the list of usable adapters and the caller's wish into the adapters to work on, or into an
 * error text that usually carries the list. DescribeAdapters lays out that list for the refusals
 * of both ChooseAdapter and ChooseTargets. ChooseAdapters handles "all" and a missing name itself,
 * and leaves a single name and the wording for an empty list to ChooseAdapter. ChooseTargets takes
 * targets already parsed and lets RouteTargets assign them to adapters. No state is kept between
 * calls.
 */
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
        // Pads to the widest name plus two spaces so the addresses line up: with "eth0" and
        // "wlan0" both lines grow to 2 + 5 + 2 = 9 characters.
        line.resize(2 + nameWidth + 2, ' ');
        line += addresses[i];
        const std::string mac = FormatHardwareAddress(adapters[i].hardwareAddress);
        // The address column is padded only when a hardware address follows it.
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
            // The match is exact and case-sensitive, the address is compared without its prefix,
            // and the first match wins.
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
    // With no name and an empty list ChooseAdapter can only fail, so taking its error is valid.
    if (adapters.empty()) return ChooseAdapter(adapters, std::nullopt).error();
    return std::vector<Adapter>(adapters.begin(), adapters.end());
}

orb::Result<std::vector<Target>> ParseTargets(std::span<const std::string> texts) {
    std::vector<Target> out;
    for (const std::string& text : texts) {
        auto parsed = ParseTarget(text);
        if (!parsed) return parsed.error();
        out.push_back(std::move(*parsed));
    }
    return out;
}

orb::Result<TargetChoice> ChooseTargets(std::vector<Target> targets, std::span<const Adapter> adapters) {
    TargetChoice choice;
    if (targets.empty()) return choice;
    const std::vector<Adapter> offered(adapters.begin(), adapters.end());
    auto routed = RouteTargets(targets, offered);
    if (!routed) return InvalidError(routed.error().message + "\nadapters:\n" + DescribeAdapters(adapters));
    // Walks the offered list, not the routing result, to keep the offered order.
    for (const Adapter& a : adapters)
        if (routed->count(a.name)) choice.adapters.push_back(a);
    choice.targets = std::move(targets);
    choice.byAdapter = std::move(*routed);
    return choice;
}

}  // namespace orb::net
