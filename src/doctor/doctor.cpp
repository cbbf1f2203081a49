#include "doctor/doctor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "config/text_codec.h"
#include "doctor/firewall_parse.h"
#include "doctor/proc_parse.h"

namespace orb::doctor {

namespace {

const std::vector<std::string> kNftPaths{"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"};
const std::vector<std::string> kIptablesSavePaths{"/usr/sbin/iptables-save", "/sbin/iptables-save",
                                                  "/usr/bin/iptables-save"};

std::optional<std::uint32_t> ParseDotted(std::string_view text) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t pos = 0;
    while (parts < 4) {
        const std::size_t dot = parts < 3 ? text.find('.', pos) : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        unsigned octet = 0;
        const std::string_view part = text.substr(pos, dot - pos);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), octet);
        if (ec != std::errc() || end != part.data() + part.size() || part.empty() || octet > 255) return std::nullopt;
        value = value << 8 | octet;
        ++parts;
        pos = dot + 1;
    }
    return value;
}

std::string Dotted(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

std::uint32_t Mask(int prefix) { return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix); }

std::string FirstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "no reason given" : line;
}

std::string ModuleLabel(const proto::SearchRow& row) {
    const std::string name = config::DecodeModuleText(row.name);
    return name.empty() ? row.mac : row.mac + " (" + name + ")";
}

std::string Kib(std::uint64_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

}  // namespace

const char* SeverityWord(Severity s) {
    switch (s) {
        case Severity::Note: return "note";
        case Severity::Warning: return "warning";
        case Severity::Blocking: return "blocking";
    }
    return "?";
}

bool Report::Blocked() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Blocking; });
}

Finding AdapterFinding(std::span<const std::string> usableNames, const std::optional<std::string>& wanted) {
    std::string list;
    for (const std::string& n : usableNames) list += (list.empty() ? "" : ", ") + n;
    Finding f;
    f.severity = Severity::Blocking;
    f.details.push_back({"usable", list});
    if (wanted) {
        f.id = "adapter-missing";
        f.text = "adapter \"" + *wanted + "\" is not there, is down, or holds no IPv4 address";
        f.fix = usableNames.empty()
                    ? "bring the interface up with an IPv4 address (ip link set DEV up; ip addr add ...)"
                    : "choose one of the usable adapters with -a (" + list + ")";
        f.details.push_back({"wanted", *wanted});
    } else if (usableNames.empty()) {
        f.id = "no-adapter";
        f.text = "no usable network adapter: none is up with an IPv4 address (loopback does not count)";
        f.fix = "connect the cable and give the interface an IPv4 address on the modules' network";
    } else {
        f.id = "adapter-ambiguous";
        f.text = "several usable adapters and none chosen";
        f.fix = "choose the one on the modules' network with -a NAME or ORBTALLIX_ADAPTER (" + list + ")";
    }
    return f;
}

std::vector<PortOwner> FindPortOwners(SystemProbe& probe, std::uint16_t port) {
    std::set<std::uint64_t> inodes;
    for (const char* file : {"/proc/net/udp", "/proc/net/udp6"}) {
        const auto text = probe.ReadFile(file);
        if (!text) continue;
        for (const UdpSocketEntry& e : ParseProcNetUdp(*text)) {
            if (e.localPort == port && e.inode != 0) inodes.insert(e.inode);
        }
    }
    std::vector<PortOwner> owners;
    if (!inodes.empty()) {
        for (const std::string& entry : probe.ListDirectory("/proc")) {
            if (entry.empty() ||
                !std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            const std::string fdDir = "/proc/" + entry + "/fd";
            bool owns = false;
            for (const std::string& fd : probe.ListDirectory(fdDir)) {
                const auto link = probe.ReadLink(fdDir + "/" + fd);
                const auto inode = link ? ParseSocketLink(*link) : std::nullopt;
                if (inode && inodes.count(*inode)) {
                    owns = true;
                    break;
                }
            }
            if (!owns) continue;
            PortOwner o;
            o.pid = std::stoi(entry);
            if (const auto comm = probe.ReadFile("/proc/" + entry + "/comm")) o.command = ParseComm(*comm);
            owners.push_back(std::move(o));
        }
    }
    if (owners.empty()) owners.push_back({});
    return owners;
}

PortCheck CheckPort(SystemProbe& probe, const net::Adapter& adapter, const DoctorSettings& settings) {
    PortCheck check;
    const BindTrial trial = probe.TryBind(adapter, settings.localPort, settings.receiveBufferBytes);
    const std::string port = std::to_string(settings.localPort);
    if (!trial.tried) {
        check.free = true;  // the search will tell
        check.findings.push_back({"port-unchecked",
                                  Severity::Note,
                                  "whether UDP port " + port + " is free could not be checked on this system",
                                  "if the search fails with a bind error, close other configuration tools",
                                  {}});
        return check;
    }
    check.receiveBuffer = trial.receiveBuffer;
    if (trial.error == 0) {
        check.free = true;
        return check;
    }
    Finding f;
    f.severity = Severity::Blocking;
    f.details.push_back({"port", port});
    f.details.push_back({"errno", std::to_string(trial.error)});
    if (trial.error == EADDRINUSE) {
        f.id = "port-in-use";
        std::string who, pids;
        for (const PortOwner& o : FindPortOwners(probe, settings.localPort)) {
            const std::string one = o.pid < 0 ? o.command : o.command + " (pid " + std::to_string(o.pid) + ")";
            who += (who.empty() ? "" : ", ") + one;
            pids += (pids.empty() ? "" : ",") + (o.pid < 0 ? std::string("unknown") : std::to_string(o.pid));
        }
        f.text = "UDP port " + port + " is taken by " + who + ": the modules' answers cannot reach this tool";
        f.fix = who.rfind("unknown", 0) == 0
                    ? "close the other program holding UDP port " + port + " (run doctor as root to see which)"
                    : "close " + who + " (another configuration tool?) and run again";
        f.details.push_back({"owner", who});
        f.details.push_back({"pid", pids});
    } else if (trial.error == EADDRNOTAVAIL) {
        f.id = "adapter-address-gone";
        f.text = "address " + adapter.ipv4 + " of adapter " + adapter.name + " is not this host's any more";
        f.fix = "check the interface's address (ip addr show " + adapter.name + ") and choose the adapter again";
    } else {
        f.id = "socket-error";
        f.text = "the tool's socket cannot be bound to UDP port " + port + ": " + std::strerror(trial.error);
        f.fix = "check the interface and the permissions, then run again";
    }
    check.findings.push_back(std::move(f));
    return check;
}

std::vector<Finding> CheckFirewall(SystemProbe& probe, std::uint16_t port) {
    std::vector<Finding> findings;
    const std::string portText = std::to_string(port);
    std::vector<FirewallHit> hits;
    std::vector<std::string> unchecked;

    const ProgramOutput nft = probe.Run(kNftPaths, {"-a", "list", "ruleset"});
    const bool nftRead = nft.found && nft.exitStatus == 0;
    if (nftRead) {
        hits = FindNftBlocks(nft.out, port);
    } else if (nft.found) {
        unchecked.push_back("nftables (nft refused: " + FirstLine(nft.err) + ")");
    }

    const ProgramOutput ipt = probe.Run(kIptablesSavePaths, {});
    if (ipt.found && ipt.exitStatus == 0) {
        // iptables-nft rules are listed by nft already.
        if (!(nftRead && IsIptablesNftOutput(ipt.out))) {
            for (FirewallHit& h : FindIptablesBlocks(ipt.out, port)) hits.push_back(std::move(h));
        }
    } else if (ipt.found) {
        unchecked.push_back("iptables (iptables-save refused: " + FirstLine(ipt.err) + ")");
    }

    if (!nft.found && !ipt.found) {
        findings.push_back({"firewall-unchecked",
                            Severity::Note,
                            "firewall rules could not be checked: neither nft nor iptables-save is installed",
                            "if no answer arrives, look at the host's firewall for UDP port " + portText,
                            {}});
    }
    for (const std::string& what : unchecked) {
        findings.push_back({"firewall-unchecked",
                            Severity::Note,
                            "firewall rules could not be checked: " + what,
                            "run doctor as root to read the rules",
                            {{"tool", what.substr(0, what.find(' '))}}});
    }
    for (const FirewallHit& h : hits) {
        Finding f;
        f.id = "firewall-drop";
        f.severity = Severity::Blocking;
        const std::string where = h.tool + " table " + h.table + ", chain " + h.chain;
        f.text = h.rule.empty() ? where + ": the policy drops UDP to port " + portText + " (nothing accepts it)"
                                : where + ": rule \"" + h.rule + "\" " + (h.verdict == "reject" ? "rejects" : "drops") +
                                      " UDP to port " + portText;
        f.fix = h.undo;
        f.details = {
            {"tool", h.tool}, {"table", h.table}, {"chain", h.chain}, {"rule", h.rule}, {"verdict", h.verdict}};
        findings.push_back(std::move(f));
    }
    return findings;
}

std::vector<Finding> CheckReceiveBuffer(std::optional<std::uint64_t> rmemMax, int socketGot, std::size_t modules) {
    std::vector<Finding> findings;
    if (socketGot <= 0 || modules == 0) return findings;
    const std::uint64_t need = modules * kBufferBytesPerModule;
    const std::uint64_t got = static_cast<std::uint64_t>(socketGot);
    std::vector<std::pair<std::string, std::string>> details{
        {"modules", std::to_string(modules)}, {"needed", std::to_string(need)}, {"socket", std::to_string(got)}};
    if (rmemMax) details.push_back({"rmem_max", std::to_string(*rmemMax)});
    // The tool asks for 4 MiB: the kernel grants up to net.core.rmem_max of
    // it without privileges and reports (and allows) twice what it grants.
    const std::string sysctl = "sysctl -w net.core.rmem_max=" + std::to_string(4u << 20);
    const bool beyondTool = need > (8u << 20);
    if (got < need) {
        findings.push_back({"receive-buffer", Severity::Warning,
                            "the receive buffer (" + Kib(got) + ") holds the answers of about " +
                                std::to_string(got / kBufferBytesPerModule) + " modules, but " +
                                std::to_string(modules) + " answered: answers to a search can be lost",
                            beyondTool ? "more modules answer than the tool's buffer can hold: split the segment, "
                                         "or search in smaller groups"
                                       : sysctl + " (or run orbtallix as root, which takes 4 MiB regardless)",
                            details});
    } else if (rmemMax && 2 * *rmemMax < need) {
        findings.push_back({"receive-buffer-limit", Severity::Note,
                            "net.core.rmem_max (" + Kib(*rmemMax) + ") is below the " + Kib(need) + " that " +
                                std::to_string(modules) +
                                " answering modules need; this run got enough only because it is privileged",
                            sysctl + " so that runs without root get enough too", details});
    }
    return findings;
}

std::vector<Finding> CheckSearches(const AdapterInUse& adapter, const std::vector<proto::SearchRow>& first,
                                   const std::vector<proto::SearchRow>& second) {
    std::vector<Finding> findings;
    // Every module once, in the order first heard.
    std::vector<const proto::SearchRow*> modules;
    std::set<std::string> inFirst, inSecond, listed;
    for (const auto& r : first) inFirst.insert(r.mac);
    for (const auto& r : second) inSecond.insert(r.mac);
    for (const auto* rows : {&first, &second}) {
        for (const auto& r : *rows) {
            if (listed.insert(r.mac).second) modules.push_back(&r);
        }
    }

    if (modules.empty()) {
        findings.push_back(
            {"no-answer",
             Severity::Warning,
             "no module answered two searches from " + adapter.adapter.name + " (" + adapter.adapter.ipv4 + ")",
             "check that the modules are powered and cabled to " + adapter.adapter.name +
                 "'s network segment (same switch, no router between)",
             {}});
        return findings;
    }

    // Outside the adapter's network: the broadcast reaches them, unicast
    // traffic to their address does not.
    const auto host = ParseDotted(adapter.adapter.ipv4);
    if (host && adapter.prefix >= 0) {
        const std::uint32_t mask = Mask(adapter.prefix);
        const std::string network = Dotted(*host & mask) + "/" + std::to_string(adapter.prefix);
        for (const proto::SearchRow* r : modules) {
            const auto ip = ParseDotted(r->ip);
            if (!ip || (*ip & mask) == (*host & mask)) continue;
            findings.push_back({"other-subnet",
                                Severity::Warning,
                                "module " + ModuleLabel(*r) + " has address " + r->ip + ", outside " +
                                    adapter.adapter.name + "'s network " + network +
                                    ": it can be configured here, but not reached by its IP",
                                "give it a free address in " + network + ": orbtallix write " + r->mac +
                                    " --set ip=A.B.C.D (and mask, gateway), or route to its network",
                                {{"mac", r->mac}, {"ip", r->ip}, {"network", network}}});
        }
    }

    // One address, several modules.
    std::map<std::string, std::vector<const proto::SearchRow*>> byIp;
    std::vector<std::string> ipOrder;
    for (const proto::SearchRow* r : modules) {
        auto& list = byIp[r->ip];
        if (list.empty()) ipOrder.push_back(r->ip);
        list.push_back(r);
    }
    for (const std::string& ip : ipOrder) {
        const auto& list = byIp[ip];
        if (list.size() < 2) continue;
        std::string who, macs;
        for (const proto::SearchRow* r : list) {
            who += (who.empty() ? "" : ", ") + ModuleLabel(*r);
            macs += (macs.empty() ? "" : ",") + r->mac;
        }
        findings.push_back({"duplicate-ip",
                            Severity::Warning,
                            std::to_string(list.size()) + " modules share the address " + ip + ": " + who,
                            "give each its own address: orbtallix write " + list[1]->mac + " --set ip=A.B.C.D",
                            {{"ip", ip}, {"macs", macs}}});
    }

    // Heard in one search only: answers are being lost.
    std::string lost, lostMacs;
    std::size_t lostCount = 0;
    for (const proto::SearchRow* r : modules) {
        const bool a = inFirst.count(r->mac) != 0, b = inSecond.count(r->mac) != 0;
        if (a && b) continue;
        ++lostCount;
        lost += (lost.empty() ? "" : ", ") + ModuleLabel(*r) + (a ? " (first search only)" : " (second search only)");
        lostMacs += (lostMacs.empty() ? "" : ",") + r->mac;
    }
    if (lostCount > 0) {
        findings.push_back({"lost-answers",
                            Severity::Warning,
                            std::to_string(lostCount) + (lostCount == 1 ? " module" : " modules") +
                                " answered only one of two searches: answers are being lost (busy segment, "
                                "small receive buffer, or a module restarting): " +
                                lost,
                            "search again; if modules keep dropping out, check the receive buffer, the cabling and "
                            "the load on the segment",
                            {{"macs", lostMacs},
                             {"first", std::to_string(inFirst.size())},
                             {"second", std::to_string(inSecond.size())}}});
    }
    return findings;
}

std::vector<Finding> CheckUnreadable(const std::map<std::string, std::size_t>& unreadable) {
    std::vector<Finding> findings;
    for (const auto& [mac, count] : unreadable) {
        findings.push_back({"unreadable-answers",
                            Severity::Warning,
                            std::to_string(count) + (count == 1 ? " unreadable answer" : " unreadable answers") +
                                " from " + mac +
                                " (another generation's layout, or no address in it): not counted as a module",
                            "find the device with this MAC; if it is no module of this tool, it can be ignored",
                            {{"mac", mac}, {"count", std::to_string(count)}}});
    }
    return findings;
}

Report Diagnose(const std::optional<AdapterInUse>& adapter, std::optional<Finding> adapterProblem, SystemProbe& probe,
                const DoctorSettings& settings, const SearchFunction& search) {
    Report report;
    report.adapter = adapter;
    if (adapterProblem) report.findings.push_back(std::move(*adapterProblem));
    const std::uint16_t firewallPort = settings.localPort != 0 ? settings.localPort : net::kHostPort;
    if (!adapter) {
        for (Finding& f : CheckFirewall(probe, firewallPort)) report.findings.push_back(std::move(f));
        return report;
    }

    PortCheck port = CheckPort(probe, adapter->adapter, settings);
    for (Finding& f : port.findings) report.findings.push_back(std::move(f));
    for (Finding& f : CheckFirewall(probe, firewallPort)) report.findings.push_back(std::move(f));
    if (!port.free) {
        report.findings.push_back({"not-searched",
                                   Severity::Note,
                                   "the modules were not searched: the tool's socket could not be opened",
                                   "fix the finding above, then run doctor again",
                                   {}});
        return report;
    }

    client::SearchResult first = search();
    client::SearchResult second;
    if (!first.error) second = search();
    if (const auto& err = first.error ? first.error : second.error) {
        Finding f{"search-failed",
                  Severity::Blocking,
                  "the search failed: " + err->message,
                  "fix the findings above, then run doctor again",
                  {}};
        if (err->kind == client::ErrorKind::Socket) {
            f.text += std::string(" (") + std::strerror(err->sysError) + ")";
            f.details.push_back({"errno", std::to_string(err->sysError)});
        }
        if (err->kind == client::ErrorKind::Stopped) {
            f.text = "interrupted before the searches ended";
            f.fix = "run doctor again and let it finish";
        }
        report.findings.push_back(std::move(f));
        return report;
    }
    report.searched = true;
    // An answer without a readable address is no module: it is counted, and
    // kept out of the address checks.
    std::map<std::string, std::size_t> unreadable;
    for (client::SearchResult* result : {&first, &second}) {
        for (const auto& [mac, count] : result->unreadable) unreadable[mac] += count;
        auto& rows = result->rows;
        for (const auto& r : rows)
            if (!ParseDotted(r.ip)) ++unreadable[r.mac];
        rows.erase(
            std::remove_if(rows.begin(), rows.end(), [](const proto::SearchRow& r) { return !ParseDotted(r.ip); }),
            rows.end());
    }
    std::set<std::string> macs;
    for (const auto* rows : {&first.rows, &second.rows}) {
        for (const auto& r : *rows) macs.insert(r.mac);
    }
    report.modulesHeard = macs.size();
    for (Finding& f : CheckSearches(*adapter, first.rows, second.rows)) report.findings.push_back(std::move(f));
    for (Finding& f : CheckUnreadable(unreadable)) report.findings.push_back(std::move(f));
    const auto rmem = probe.ReadFile("/proc/sys/net/core/rmem_max");
    for (Finding& f :
         CheckReceiveBuffer(rmem ? ParseNumberFile(*rmem) : std::nullopt, port.receiveBuffer, report.modulesHeard)) {
        report.findings.push_back(std::move(f));
    }
    return report;
}

}  // namespace orb::doctor
