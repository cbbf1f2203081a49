// orbtallix doctor's checks: what stands between the operator and the
// modules. Each check turns what the system shows (through SystemProbe) or
// what the modules answered into findings; Diagnose runs them in order.
// Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/session.h"
#include "doctor/finding.h"
#include "doctor/system_probe.h"
#include "net/adapters.h"
#include "net/link.h"
#include "net/targets.h"

namespace orb::doctor {

// About what one answering module takes in a socket's receive buffer: a
// 285-byte datagram costs the kernel's bookkeeping on top (skb truesize).
inline constexpr std::size_t kBufferBytesPerModule = 1024;

struct PortOwner {
    int pid = -1;  // -1: not visible
    std::string command = "unknown";
};

struct Report {
    std::optional<net::Adapter> adapter;
    std::vector<Finding> findings;
    std::size_t modulesHeard = 0;  // MACs heard in either search
    bool searched = false;

    bool Blocked() const;  // a finding says the modules cannot be reached or configured
};

// Why no adapter could be used: none usable, the one asked for missing, or
// several without a choice.
Finding AdapterFinding(std::span<const std::string> usableNames, const std::optional<std::string>& wanted);

// Owners of a UDP socket on the port in this network namespace, from
// /proc/net/udp(6) and /proc/PID/fd; one "unknown" owner when the socket
// is there but its process cannot be seen (another user's, without root).
std::vector<PortOwner> FindPortOwners(SystemProbe& probe, std::uint16_t port);

struct PortCheck {
    std::vector<Finding> findings;
    bool free = false;      // the tool could bind its socket
    int receiveBuffer = 0;  // what that socket got; 0 unknown
};
// settings: the link the tool's sessions open (its local port, which a test
// hook may change, 0: any; the receive buffer they ask for).
PortCheck CheckPort(SystemProbe& probe, const net::Adapter& adapter, const net::LinkOptions& settings);

// nftables and iptables rules that drop or reject UDP to the port. A tool
// that is absent or refuses gives a note, not a failure.
std::vector<Finding> CheckFirewall(SystemProbe& probe, std::uint16_t port);

// The buffer the socket got against the answers of `modules` modules.
std::vector<Finding> CheckReceiveBuffer(std::optional<std::uint64_t> rmemMax, int socketGot, std::size_t modules);

// Over one list of modules (each MAC once): modules outside the adapter's
// network (its address and prefix; none without a prefix) and addresses used
// by several modules. What the window marks in its list; part of
// CheckSearches. `routed`: the adapter reached its modules through a router
// (targets off its segment, net::OffSegment): they belong to networks of
// their own, so none is judged against the adapter's.
std::vector<Finding> CheckAddresses(const net::Adapter& adapter, const std::vector<proto::SearchRow>& modules,
                                    bool routed = false);

// Two whole searches: modules outside the adapter's network (unless
// `routed`), addresses used twice, modules heard in one search only, silence.
std::vector<Finding> CheckSearches(const net::Adapter& adapter, const std::vector<proto::SearchRow>& first,
                                   const std::vector<proto::SearchRow>& second, bool routed = false);

// Search answers that could not be read (the other pass's layout, an
// address that is no address), by the MAC they name: one finding per MAC
// with the count. Never modules, so never a duplicate-IP or subnet finding.
std::vector<Finding> CheckUnreadable(const std::map<std::string, std::size_t>& unreadable);

// Targets (modules behind a router, reached by unicast) against the modules
// that answered, by the address each reports: a target in which no answering
// module's address lies answered nothing. Blocking when no target answered at
// all, else a warning. The fix says that modules answering only by broadcast
// cannot be reached through a router.
std::vector<Finding> CheckTargets(const std::vector<net::Target>& targets,
                                  const std::vector<proto::SearchRow>& modules);

// The modules each checked adapter heard (adapter name, its rows): a module
// heard on two adapters or more is a note naming them (not a fault: it is
// reachable both ways).
std::vector<Finding> CheckSeveralAdapters(
    const std::vector<std::pair<std::string, std::vector<proto::SearchRow>>>& heardOn);

using SearchFunction = std::function<client::SearchResult()>;

// One adapter's checks, and the modules its searches heard.
struct AdapterReport {
    net::Adapter adapter;
    Report report;
    std::vector<proto::SearchRow> heard;
};

// Several adapters' checks as one report, in the order given. With one
// adapter its report as it is. With several, a finding every adapter's
// checks made alike belongs to the host (a firewall rule) and is said once;
// any other names its adapter: "<adapter>: " before its text and an
// "adapter" detail first. A module heard on two adapters or more is a note.
// modulesHeard counts each MAC once.
Report MergeReports(std::vector<AdapterReport> reports);

// Everything in order. Without an adapter only the firewall is looked at;
// with the port taken no search is made.
Report Diagnose(const std::optional<net::Adapter>& adapter, std::optional<Finding> adapterProblem, SystemProbe& probe,
                const net::LinkOptions& settings, const SearchFunction& search, bool routed = false);

}  // namespace orb::doctor
