// What this host does to the search: the adapter, who holds the tool's port,
// the firewall's rules and the receive buffer.
#include "doctor/doctor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "doctor/firewall_parse.h"
#include "doctor/proc_parse.h"

namespace orb::doctor {

namespace {

// Absolute paths, so that finding the tools does not hang on PATH, which for ordinary users often
// leaves out the sbin directories.
const std::vector<std::string> kNftPaths{"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"};
const std::vector<std::string> kIptablesSavePaths{"/usr/sbin/iptables-save", "/sbin/iptables-save",
                                                  "/usr/bin/iptables-save"};

// Keeps an error message to one line, as a finding's text must be. Text without a newline is taken
// whole.
std::string FirstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "no reason given" : line;
}

// Rounds down: 212992 bytes give "208 KiB", and anything below 1024 gives "0 KiB".
std::string Kib(std::uint64_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

}  // namespace

// To be called only when no adapter could be settled on. A name asked for is judged first, so a
// missing adapter is reported as such even when no other is usable; the last branch is then left
// for several candidates. The "usable" detail is there in all three cases, empty if there are
// none.
Finding AdapterFinding(std::span<const std::string> usableNames, const std::optional<std::string>& wanted) {
    std::string list;
    for (const std::string& n : usableNames) list += (list.empty() ? "" : ", ") + n;
    Finding f;
    f.severity = Severity::Blocking;
    f.details.push_back({"usable", list});
    if (wanted) {
        f.id = "adapter-missing";
        f.text = "adapter \"" + *wanted + "\" is not there, is down, or holds no IPv4 address";
        f.fix = config::Advice(usableNames.empty()
                                   ? "bring the interface up with an IPv4 address (ip link set DEV up; ip addr add ...)"
                                   : "choose one of the usable adapters with -a (" + list + ")");
        f.details.push_back({"wanted", *wanted});
    } else if (usableNames.empty()) {
        f.id = "no-adapter";
        f.text = "no usable network adapter: none is up with an IPv4 address (loopback does not count)";
        f.fix = config::Advice("connect the cable and give the interface an IPv4 address on the modules' network");
    } else {
        f.id = "adapter-ambiguous";
        f.text = "several usable adapters and none chosen";
        f.fix =
            config::Advice("choose the one on the modules' network with -a NAME or ORBTALLIX_ADAPTER (" + list + ")");
    }
    return f;
}

// Joins two views of the kernel by socket inode: the UDP tables give the inodes bound to the port,
// and a process owns one when a link in its fd directory names it, as in "socket:[12345]". Several
// processes can share a socket, so the walk does not stop at the first owner.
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
            // Only the all-digit names under /proc are processes.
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
                    // One matching descriptor is enough; going on would not change the result, and
                    // the process must be listed once.
                    break;
                }
            }
            if (!owns) continue;
            PortOwner o;
            o.pid = std::stoi(entry);
            // The process may end between the two reads; its pid is then still reported, with the
            // command left at "unknown".
            if (const auto comm = probe.ReadFile("/proc/" + entry + "/comm")) o.command = ParseComm(*comm);
            owners.push_back(std::move(o));
        }
    }
    // Keeps the result from being empty, so CheckPort has an owner to name in its text.
    if (owners.empty()) owners.push_back({});
    return owners;
}

// Binds with the same port and buffer size that the sessions will use, so the result, including
// the buffer size granted, speaks for the real search. A failed bind gives one blocking finding,
// chosen by errno, and leaves free false.
PortCheck CheckPort(SystemProbe& probe, const net::Adapter& adapter, const net::LinkOptions& settings) {
    PortCheck check;
    const BindTrial trial = probe.TryBind(adapter, settings.localPort, settings.receiveBufferBytes);
    const std::string port = std::to_string(settings.localPort);
    if (!trial.tried) {
        // An untried bind must not count as a taken port, since Diagnose makes no search then.
        check.free = true;  // the search will tell
        check.findings.push_back(
            {"port-unchecked",
             Severity::Note,
             "whether UDP port " + port + " is free could not be checked on this system",
             config::Advice("if the search fails with a bind error, close other configuration tools"),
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
        // Builds two lists from the same owners: for pids 812 and 900, who reads "a (pid 812), b
        // (pid 900)" for the text, and pids reads "812,900" for the details.
        std::string who, pids;
        for (const PortOwner& o : FindPortOwners(probe, settings.localPort)) {
            const std::string one = o.pid < 0 ? o.command : o.command + " (pid " + std::to_string(o.pid) + ")";
            who += (who.empty() ? "" : ", ") + one;
            pids += (pids.empty() ? "" : ",") + (o.pid < 0 ? std::string("unknown") : std::to_string(o.pid));
        }
        f.text = "UDP port " + port + " is taken by " + who + ": the modules' answers cannot reach this tool";
        f.fix = config::Advice(who.rfind("unknown", 0) == 0
                                   ? "close the other program holding UDP port " + port +
                                         " (run doctor as root to see which)"
                                   : "close " + who + " (another configuration tool?) and run again");
        f.details.push_back({"owner", who});
        f.details.push_back({"pid", pids});
    } else if (trial.error == EADDRNOTAVAIL) {
        // The adapter's address was read earlier and can have been removed since, which the kernel
        // reports as this error.
        f.id = "adapter-address-gone";
        f.text = "address " + adapter.ipv4 + " of adapter " + adapter.name + " is not this host's any more";
        f.fix = config::Advice("check the interface's address (ip addr show " + adapter.name +
                               ") and choose the adapter again");
    } else {
        f.id = "socket-error";
        f.text = "the tool's socket cannot be bound to UDP port " + port + ": " + std::strerror(trial.error);
        f.fix = config::Advice("check the interface and the permissions, then run again");
    }
    check.findings.push_back(std::move(f));
    return check;
}

// Gathers first and words later: hits and unchecked are filled from both tools, then turned into
// findings, notes before blocking ones. A refusal by one tool does not keep the other's hits from
// being reported.
std::vector<Finding> CheckFirewall(SystemProbe& probe, std::uint16_t port) {
    std::vector<Finding> findings;
    const std::string portText = std::to_string(port);
    std::vector<FirewallHit> hits;
    const std::string asRoot = "run doctor as root to read the rules";
    std::vector<std::pair<std::string, std::string>> unchecked;  // what, fix

    const ProgramOutput nft = probe.Run(kNftPaths, {"-j", "list", "ruleset"});
    bool nftRead = false;
    if (nft.found && nft.exitStatus == 0) {
        // Tests whether the optional holds a value, not whether there are hits: an empty list
        // still counts as read.
        if (auto found = ReadNftBlocks(nft.out, port)) {
            hits = std::move(*found);
            nftRead = true;
        } else {
            // Not a refusal, but no more readable: say so rather than report a clean firewall.
            unchecked.push_back({"nftables (nft -j printed no ruleset)", "look at what nft -j list ruleset prints"});
        }
    } else if (nft.found) {
        unchecked.push_back({"nftables (nft refused: " + FirstLine(nft.err) + ")", asRoot});
    }

    // Runs after nft because nftRead decides whether rules written by iptables-nft would be listed
    // twice. If nft could not be read, they are taken from this output instead.
    const ProgramOutput ipt = probe.Run(kIptablesSavePaths, {});
    if (ipt.found && ipt.exitStatus == 0) {
        // iptables-nft rules are listed by nft already.
        if (!(nftRead && IsIptablesNftOutput(ipt.out))) {
            for (FirewallHit& h : FindIptablesBlocks(ipt.out, port)) hits.push_back(std::move(h));
        }
    } else if (ipt.found) {
        unchecked.push_back({"iptables (iptables-save refused: " + FirstLine(ipt.err) + ")", asRoot});
    }

    // Said only when both are absent; with one tool found, the other's absence is passed over.
    if (!nft.found && !ipt.found) {
        findings.push_back(
            {"firewall-unchecked",
             Severity::Note,
             "firewall rules could not be checked: neither nft nor iptables-save is installed",
             config::Advice("if no answer arrives, look at the host's firewall for UDP port " + portText),
             {}});
    }
    // Each entry must start with the tool's name and a space, because the "tool" detail is cut
    // there: "nftables (nft refused: ...)" gives "nftables".
    for (const auto& [what, fix] : unchecked) {
        findings.push_back({"firewall-unchecked",
                            Severity::Note,
                            "firewall rules could not be checked: " + what,
                            config::Advice(fix),
                            {{"tool", what.substr(0, what.find(' '))}}});
    }
    for (const FirewallHit& h : hits) {
        Finding f;
        f.id = "firewall-drop";
        f.severity = Severity::Blocking;
        const std::string where = h.tool + " table " + h.table + ", chain " + h.chain;
        // An empty rule marks a policy hit, which has no rule text to quote.
        f.text = h.rule.empty() ? where + ": the policy drops UDP to port " + portText + " (nothing accepts it)"
                                : where + ": rule \"" + h.rule + "\" " + (h.verdict == "reject" ? "rejects" : "drops") +
                                      " UDP to port " + portText;
        f.fix = config::Fix{.command = h.undo};
        f.details = {
            {"tool", h.tool}, {"table", h.table}, {"chain", h.chain}, {"rule", h.rule}, {"verdict", h.verdict}};
        findings.push_back(std::move(f));
    }
    return findings;
}

// Compares bytes needed with bytes granted, at kBufferBytesPerModule each. For 500 modules need is
// 512000; a socket that got 425984 holds about 416 answers, which gives the warning. An unknown
// buffer size or no modules leaves nothing to compare and gives no finding.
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
    // 8 MiB is twice the 4 MiB asked for, the most the socket can report. That is 8192 modules;
    // from 8193 on, raising rmem_max cannot help, so the advice is to search fewer at once.
    const bool beyondTool = need > (8u << 20);
    if (got < need) {
        findings.push_back(
            {"receive-buffer", Severity::Warning,
             "the receive buffer (" + Kib(got) + ") holds the answers of about " +
                 std::to_string(got / kBufferBytesPerModule) + " modules, but " + std::to_string(modules) +
                 " answered: answers to a search can be lost",
             beyondTool
                 ? config::Advice("more modules answer than the tool's buffer can hold: split "
                                  "the segment, or search in smaller groups")
                 : config::Fix{.advice = "(or run orbtallix as root, which takes 4 MiB regardless)", .command = sysctl},
             details});
    } else if (rmemMax && 2 * *rmemMax < need) {
        // This socket was large enough, but an unprivileged one gets at most twice rmem_max. With
        // rmem_max 212992 that is 425984, too little for the 512000 that 500 modules need.
        findings.push_back(
            {"receive-buffer-limit", Severity::Note,
             "net.core.rmem_max (" + Kib(*rmemMax) + ") is below the " + Kib(need) + " that " +
                 std::to_string(modules) + " answering modules need; this run got enough only because it is privileged",
             config::Fix{.advice = "so that runs without root get enough too", .command = sysctl}, details});
    }
    return findings;
}

}  // namespace orb::doctor
