/*
 * Lists the host's IPv4 adapters with their prefix lengths and settles which of them a command
 * uses. ListHostAdapters has one body per platform: both start from net::EnumerateAdapters, fill
 * in prefixes from the system's own list and, on request, append loopback interfaces.
 * ChooseAdapters handles "all" and no choice itself and leaves a named adapter to ChooseAdapter,
 * whose errors carry the table from DescribeAdapters.
 */
#include "cli/host_adapters.h"

#ifdef _WIN32
// winsock2.h first: the others need its types.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdio>

namespace orb::cli {

namespace {

// The caller must have checked that the family is AF_INET, since the cast relies on it. A failed
// conversion gives an empty string.
std::string AddressText(const sockaddr* a) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a);
    if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}

#ifndef _WIN32
int PrefixOf(const sockaddr* mask) {
    if (mask == nullptr || mask->sa_family != AF_INET) return -1;
    const std::uint32_t m = ntohl(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
    return std::popcount(m);
}
#endif

}  // namespace

// Two lower-case digits per byte, joined by colons. No bytes give an empty string, by which
// DescribeAdapters knows to leave the column out.
std::string FormatHardwareAddress(const std::vector<std::uint8_t>& address) {
    std::string out;
    for (std::uint8_t b : address) {
        char part[4];
        std::snprintf(part, sizeof part, "%02x", b);
        if (!out.empty()) out += ':';
        out += part;
    }
    return out;
}

#ifdef _WIN32

std::vector<net::Adapter> ListHostAdapters(bool includeLoopback) {
    std::vector<net::Adapter> out = net::EnumerateAdapters();

    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> storage;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small the call writes the needed size into `size`, so the next round
    // allocates that much. It can fail again because the list may grow between two calls; four
    // attempts bound the loop.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        storage.assign(size, 0);
        rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()),
                                    &size);
    }
    // On failure the adapters found so far are still returned, just without what this list would
    // have added.
    if (rc != NO_ERROR) return out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); a != nullptr; a = a->Next) {
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
            const std::string ip = AddressText(u->Address.lpSockaddr);
            // Both the interface index and the address must agree, so that a prefix is not taken
            // from another address of the same interface.
            auto it = std::find_if(out.begin(), out.end(), [&](const net::Adapter& h) {
                return h.ifindex == static_cast<int>(a->IfIndex) && h.ipv4 == ip;
            });
            if (it != out.end()) {
                it->prefix = u->OnLinkPrefixLength;
            } else if (includeLoopback && a->IfType == IF_TYPE_SOFTWARE_LOOPBACK && a->OperStatus == IfOperStatusUp) {
                net::Adapter h;
                h.name = "loopback";
                h.description = h.name;
                h.ifindex = static_cast<int>(a->IfIndex);
                h.ipv4 = ip;
                // Numbers count from 1, so an appended loopback continues after the adapters
                // already in the list.
                h.number = static_cast<int>(out.size()) + 1;
                h.prefix = u->OnLinkPrefixLength;
                out.push_back(std::move(h));
            }
            break;  // the first address listed is the adapter's
        }
    }
    return out;
}

#else

std::vector<net::Adapter> ListHostAdapters(bool includeLoopback) {
    std::vector<net::Adapter> out = net::EnumerateAdapters();

    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_name == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
        std::string name = ifa->ifa_name;
        // An alias label such as "eth0:1" is cut to "eth0" so that it matches its interface.
        // Without a colon, find returns npos and the whole name stays.
        name = name.substr(0, name.find(':'));
        const std::string ip = AddressText(ifa->ifa_addr);
        auto it = std::find_if(out.begin(), out.end(), [&](const net::Adapter& h) { return h.name == name; });
        if (it != out.end()) {
            // Only a prefix still unknown is filled in, and only from the entry with the adapter's
            // own address: an interface with two addresses appears twice here, perhaps with
            // different masks.
            if (it->prefix < 0 && it->ipv4 == ip) it->prefix = PrefixOf(ifa->ifa_netmask);
            // A name already listed is not added again, which also holds for a loopback appended
            // earlier in this loop: its second address is skipped.
            continue;
        }
        if (includeLoopback && (ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_LOOPBACK)) {
            net::Adapter h;
            h.name = name;
            h.description = name;
            h.ifindex = static_cast<int>(::if_nametoindex(name.c_str()));
            h.ipv4 = ip;
            h.number = static_cast<int>(out.size()) + 1;
            h.prefix = PrefixOf(ifa->ifa_netmask);
            out.push_back(std::move(h));
        }
    }
    ::freeifaddrs(list);
    return out;
}

#endif

// The first pass measures the columns and the second pads to them. With "eth0" and "wlan0" the
// name width is 5, so addresses start after 2 + 5 + 2 = 9 characters. The last column is padded
// for only when there is a hardware address, so a line without one has no trailing blanks.
std::string DescribeAdapters(std::span<const net::Adapter> adapters) {
    if (adapters.empty()) return "  (none)\n";
    std::size_t nameWidth = 0, addressWidth = 0;
    std::vector<std::string> addresses;
    for (const net::Adapter& h : adapters) {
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

// A wanted text must equal a name or an IPv4 address exactly, and the first match wins. Without
// one, a single adapter is taken as the obvious choice, while several are refused rather than
// guessed at.
config::Result<net::Adapter> ChooseAdapter(std::span<const net::Adapter> adapters,
                                           const std::optional<std::string>& wanted) {
    const std::string list = "adapters:\n" + DescribeAdapters(adapters);
    if (wanted) {
        for (const net::Adapter& h : adapters) {
            if (h.name == *wanted || h.ipv4 == *wanted) return h;
        }
        return config::Error{"adapter \"" + *wanted + "\": no usable adapter has that name or address; " + list};
    }
    if (adapters.size() == 1) return adapters.front();
    if (adapters.empty()) {
        return config::Error{"no usable network adapter (one that is up, not loopback, with an IPv4 address)"};
    }
    return config::Error{"several adapters; choose one with -a NAME or -a ADDRESS (or ORBTALLIX_ADAPTER); " + list};
}

// Unlike ChooseAdapter, no wanted adapter means all of them here, the same as kAllAdapters. A
// success holds at least one adapter, so callers may use front().
config::Result<std::vector<net::Adapter>> ChooseAdapters(std::span<const net::Adapter> adapters,
                                                         const std::optional<std::string>& wanted) {
    if (wanted && *wanted != kAllAdapters) {
        auto one = ChooseAdapter(adapters, wanted);
        if (!one) return config::Error{one.error()};
        return std::vector<net::Adapter>{std::move(*one)};
    }
    // With an empty list and nothing wanted, ChooseAdapter can only fail, so this borrows its
    // message.
    if (adapters.empty()) return config::Error{ChooseAdapter(adapters, std::nullopt).error()};
    return std::vector<net::Adapter>(adapters.begin(), adapters.end());
}

}  // namespace orb::cli
