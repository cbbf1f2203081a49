/*
 * Builds the adapter list from getifaddrs, which reports one entry per address rather than per
 * interface. On Linux the entries are merged by interface name: an AF_INET entry supplies the
 * address and prefix, an AF_PACKET entry the hardware address, in whichever order they come.
 * Filtering, sorting and numbering follow once the whole list is read. Without Linux the function
 * here returns an empty list.
 */
#include "net/adapters.h"

#include <algorithm>
#include <bit>

#ifdef __linux__
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace orb::net {

#ifdef __linux__

namespace {

// The prefix length of a netmask; -1 when there is none.
int PrefixOf(const sockaddr* mask) {
    if (!mask || mask->sa_family != AF_INET) return -1;
    return std::popcount(ntohl(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr));
}

std::string AddressText(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(address);
    // The caller must have checked for AF_INET; a failed conversion gives an empty string.
    return ::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) ? text : "";
}

}  // namespace

std::vector<Adapter> EnumerateAdapters(bool includeLoopback) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};

    std::vector<Adapter> adapters, loopbacks;
    // Finds the entry of that name or appends one. The reference points into the vector, so it
    // holds only until the next entry is added.
    auto entryFor = [](std::vector<Adapter>& in, const std::string& name) -> Adapter& {
        auto it = std::find_if(in.begin(), in.end(), [&](const Adapter& a) { return a.name == name; });
        if (it != in.end()) return *it;
        Adapter a;
        a.name = name;
        a.description = name;
        a.ifindex = static_cast<int>(::if_nametoindex(name.c_str()));
        in.push_back(std::move(a));
        return in.back();
    };

    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !ifa->ifa_name) continue;
        if (!(ifa->ifa_flags & IFF_UP)) continue;
        const bool loopback = ifa->ifa_flags & IFF_LOOPBACK;
        if (loopback && !includeLoopback) continue;
        // Labelled addresses ("eth0:1") belong to their interface.
        std::string name = ifa->ifa_name;
        // Without a colon find gives npos and the whole name stays.
        name = name.substr(0, name.find(':'));
        if (ifa->ifa_addr->sa_family == AF_INET) {
            Adapter& a = entryFor(loopback ? loopbacks : adapters, name);
            if (a.ipv4.empty()) {  // the first address listed is the adapter's
                a.ipv4 = AddressText(ifa->ifa_addr);
                a.prefix = PrefixOf(ifa->ifa_netmask);
            }
        } else if (ifa->ifa_addr->sa_family == AF_PACKET && !loopback) {
            Adapter& a = entryFor(adapters, name);
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            // Capped because the reported length may exceed what sll_addr holds.
            const std::size_t len = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
            a.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + len);
        }
    }
    ::freeifaddrs(list);

    // Dropped only now, since a packet entry may precede its interface's IPv4 entry. An ifindex of
    // 0 means the name lookup failed.
    std::erase_if(adapters, [](const Adapter& a) { return a.ipv4.empty() || a.ifindex == 0; });
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const Adapter& x, const Adapter& y) { return x.ifindex < y.ifindex; });
    // Loopback interfaces after the usable ones, in the system's order.
    for (Adapter& a : loopbacks) adapters.push_back(std::move(a));
    // Numbered last, so numbers follow the final order and loopbacks continue the count.
    for (std::size_t i = 0; i < adapters.size(); ++i) adapters[i].number = static_cast<int>(i) + 1;
    return adapters;
}

#else

std::vector<Adapter> EnumerateAdapters(bool) { return {}; }

#endif

}  // namespace orb::net
