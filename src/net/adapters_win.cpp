// Windows variant of adapters.cpp: the system's adapter list
// (GetAdaptersAddresses). The name is the adapter's friendly name
// ("Ethernet"), the description its driver's text, as the system shows them.
#include "net/adapters.h"

// winsock2.h first: the others need its types.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace orb::net {

namespace {

std::string Utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

}  // namespace

std::vector<Adapter> EnumerateAdapters(bool includeLoopback) {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> storage;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls: ask again a few times.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        storage.assign(size, 0);
        rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()),
                                    &size);
    }
    if (rc != NO_ERROR) return {};

    std::vector<Adapter> adapters, loopbacks;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp) continue;
        const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        if (loopback && !includeLoopback) continue;
        Adapter out;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* sin = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.ipv4 = text;
            out.prefix = u->OnLinkPrefixLength;
            break;  // the first address listed is the adapter's
        }
        if (loopback) {
            if (out.ipv4.empty()) continue;
            out.name = "loopback";
            out.description = out.name;
            out.ifindex = static_cast<int>(a->IfIndex);
            loopbacks.push_back(std::move(out));
            continue;
        }
        if (out.ipv4.empty() || a->IfIndex == 0) continue;
        out.name = Utf8(a->FriendlyName);
        if (out.name.empty()) out.name = a->AdapterName;
        out.description = Utf8(a->Description);
        if (out.description.empty()) out.description = out.name;
        out.ifindex = static_cast<int>(a->IfIndex);
        out.hardwareAddress.assign(a->PhysicalAddress,
                                   a->PhysicalAddress + std::min<ULONG>(a->PhysicalAddressLength, 8));
        adapters.push_back(std::move(out));
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const Adapter& x, const Adapter& y) { return x.ifindex < y.ifindex; });
    // Loopback interfaces after the usable ones, in the system's order.
    for (Adapter& a : loopbacks) adapters.push_back(std::move(a));
    for (std::size_t i = 0; i < adapters.size(); ++i) adapters[i].number = static_cast<int>(i) + 1;
    return adapters;
}

}  // namespace orb::net
