/*
 * Turns what the host and the modules show into an ordered list of findings. Diagnose drives a
 * full run: the port and firewall checks first, then two searches, whose rows are cleaned of
 * unparsable addresses before CheckSearches compares them, and last the receive buffer, judged by
 * the number of modules heard. CheckAddresses, CheckTargets and CheckSeveralAdapters work on rows
 * the caller already has. Rows are passed around as pointers into the caller's vectors, so those
 * must stay unchanged during a call. A module's identity is its MAC throughout.
 */
#include "doctor/doctor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "config/text_codec.h"
#include "doctor/proc_parse.h"
#include "protocol/ipv4.h"

namespace orb::doctor {

namespace {

std::optional<std::uint32_t> ParseDotted(std::string_view text) {
    const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(text);
    if (!ip) return std::nullopt;
    return proto::Ipv4Value(*ip);
}

// Takes the first number from the top eight bits: 0xC0A80107 gives 192.168.1.7. The shift binds
// tighter than the &, so each byte is moved down before it is cut out.
std::string Dotted(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

// A prefix of 24 shifts 0xFFFFFFFF down to 0xFF and inverts it to 0xFFFFFF00. The ends are handled
// apart because shifting a 32-bit value by 32, or by a negative count, is undefined.
std::uint32_t Mask(int prefix) { return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix); }

// The name goes through DecodeModuleText before it is shown; when nothing is left of it, the MAC
// stands alone without empty brackets.
std::string ModuleLabel(const proto::SearchRow& row) {
    const std::string name = config::DecodeModuleText(row.name);
    return name.empty() ? row.mac : row.mac + " (" + name + ")";
}

}  // namespace

const char* SeverityWord(Severity s) {
    switch (s) {
        case Severity::Note: return "note";
        case Severity::Warning: return "warning";
        case Severity::Blocking: return "blocking";
    }
    return "?";
}

// One blocking finding is enough; a report without findings is not blocked.
bool Report::Blocked() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Blocking; });
}

namespace {

// Shared by CheckAddresses and CheckSearches. Findings about the network come first, then those
// about shared addresses, each group in the order of the list.
std::vector<Finding> AddressFindings(const net::Adapter& adapter, const std::vector<const proto::SearchRow*>& modules,
                                     bool routed) {
    std::vector<Finding> findings;
    // Outside the adapter's network: the broadcast reaches them, unicast
    // traffic to their address does not.
    // Reached through a router, a module belongs to its own network: the
    // adapter's says nothing about it.
    const auto host = ParseDotted(adapter.ipv4);
    // Without a parsable adapter address or with a negative prefix there is no network to compare
    // with, so only the check for shared addresses runs.
    if (host && adapter.prefix >= 0 && !routed) {
        const std::uint32_t mask = Mask(adapter.prefix);
        const std::string network = Dotted(*host & mask) + "/" + std::to_string(adapter.prefix);
        for (const proto::SearchRow* r : modules) {
            const auto ip = ParseDotted(r->ip);
            if (!ip || (*ip & mask) == (*host & mask)) continue;
            findings.push_back({"other-subnet",
                                Severity::Warning,
                                "module " + ModuleLabel(*r) + " has address " + r->ip + ", outside " + adapter.name +
                                    "'s network " + network + ": it can be configured here, but not reached by its IP",
                                config::Fix{.advice = "give it a free address in " + network,
                                            .module = r->mac,
                                            .changes = {{"ip", config::Wanted::FreeAddressIn, network}},
                                            .alsoCheck = {"mask", "gateway"},
                                            .otherwise = "route to its network"},
                                {{"mac", r->mac}, {"ip", r->ip}, {"network", network}}});
        }
    }

    // One address, several modules.
    std::map<std::string, std::vector<const proto::SearchRow*>> byIp;
    std::vector<std::string> ipOrder;
    for (const proto::SearchRow* r : modules) {
        auto& list = byIp[r->ip];
        // An empty list means the address is new, so this test has to come before the push_back
        // below.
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
        // The fix names the second module of the list, so the first can keep the address; the size
        // check above guarantees that list[1] exists. With three modules on one address there is
        // still one finding, and its macs detail carries all three.
        findings.push_back({"duplicate-ip",
                            Severity::Warning,
                            std::to_string(list.size()) + " modules share the address " + ip + ": " + who,
                            config::Fix{.advice = "give each its own address",
                                        .module = list[1]->mac,
                                        .changes = {{"ip", config::Wanted::UniqueAddress, {}}}},
                            {{"ip", ip}, {"macs", macs}}});
    }
    return findings;
}

}  // namespace

// Rows are taken as they come, without merging repeats: two rows of one module with the same
// address would count as two modules sharing it. Pass each module once.
std::vector<Finding> CheckAddresses(const net::Adapter& adapter, const std::vector<proto::SearchRow>& modules,
                                    bool routed) {
    std::vector<const proto::SearchRow*> list;
    list.reserve(modules.size());
    for (const proto::SearchRow& r : modules) list.push_back(&r);
    return AddressFindings(adapter, list, routed);
}

std::vector<Finding> CheckSearches(const net::Adapter& adapter, const std::vector<proto::SearchRow>& first,
                                   const std::vector<proto::SearchRow>& second, bool routed) {
    std::vector<Finding> findings;
    // Every module once, in the order first heard.
    std::vector<const proto::SearchRow*> modules;
    // Sets of MACs, so a module that answers twice within one search counts once in it.
    std::set<std::string> inFirst, inSecond, listed;
    for (const auto& r : first) inFirst.insert(r.mac);
    for (const auto& r : second) inSecond.insert(r.mac);
    for (const auto* rows : {&first, &second}) {
        for (const auto& r : *rows) {
            // insert reports true only for a MAC not seen yet. A module heard in both searches is
            // therefore represented by its row from the first, and its name and address are judged
            // from that row.
            if (listed.insert(r.mac).second) modules.push_back(&r);
        }
    }

    // With no module at all there is nothing to compare, so this one finding replaces the others.
    if (modules.empty()) {
        findings.push_back({"no-answer",
                            Severity::Warning,
                            "no module answered two searches from " + adapter.name + " (" + adapter.ipv4 + ")",
                            config::Advice("check that the modules are powered and cabled to " + adapter.name +
                                           "'s network segment (same switch, no router between)"),
                            {}});
        return findings;
    }

    std::vector<Finding> addresses = AddressFindings(adapter, modules, routed);
    findings.insert(findings.end(), addresses.begin(), addresses.end());

    // Heard in one search only: answers are being lost.
    std::string lost, lostMacs;
    std::size_t lostCount = 0;
    for (const proto::SearchRow* r : modules) {
        // Each listed module is in at least one of the sets, so not being in the first means it
        // was heard in the second only.
        const bool a = inFirst.count(r->mac) != 0, b = inSecond.count(r->mac) != 0;
        if (a && b) continue;
        ++lostCount;
        lost += (lost.empty() ? "" : ", ") + ModuleLabel(*r) + (a ? " (first search only)" : " (second search only)");
        lostMacs += (lostMacs.empty() ? "" : ",") + r->mac;
    }
    if (lostCount > 0) {
        // The first and second details count distinct modules, not answers. If A and B answer the
        // first search and B and C the second, both are 2 and the finding names A and C.
        findings.push_back(
            {"lost-answers",
             Severity::Warning,
             std::to_string(lostCount) + (lostCount == 1 ? " module" : " modules") +
                 " answered only one of two searches: answers are being lost (busy segment, "
                 "small receive buffer, or a module restarting): " +
                 lost,
             config::Advice("search again; if modules keep dropping out, check the receive buffer, the cabling and "
                            "the load on the segment"),
             {{"macs", lostMacs},
              {"first", std::to_string(inFirst.size())},
              {"second", std::to_string(inSecond.size())}}});
    }
    return findings;
}

// One finding per MAC, in the order of the map's keys. Diagnose adds up both searches, so a device
// with one such answer in each shows a count of 2.
std::vector<Finding> CheckUnreadable(const std::map<std::string, std::size_t>& unreadable) {
    std::vector<Finding> findings;
    for (const auto& [mac, count] : unreadable) {
        findings.push_back(
            {"unreadable-answers",
             Severity::Warning,
             std::to_string(count) + (count == 1 ? " unreadable answer" : " unreadable answers") + " from " + mac +
                 " (another generation's layout, or no address in it): not counted as a module",
             config::Advice("find the device with this MAC; if it is no module of this tool, it can be ignored"),
             {{"mac", mac}, {"count", std::to_string(count)}}});
    }
    return findings;
}

Report Diagnose(const std::optional<net::Adapter>& adapter, std::optional<Finding> adapterProblem, SystemProbe& probe,
                const net::LinkOptions& settings, const SearchFunction& search, bool routed) {
    Report report;
    report.adapter = adapter;
    // Findings are reported in the order they are added, so the adapter's own problem heads the
    // report.
    if (adapterProblem) report.findings.push_back(std::move(*adapterProblem));
    // A local port of 0 means none was chosen, and the default host port is checked instead. The
    // firewall check needs no adapter, so it also runs when there is none.
    const std::uint16_t firewallPort = settings.localPort != 0 ? settings.localPort : net::kHostPort;
    if (!adapter) {
        for (Finding& f : CheckFirewall(probe, firewallPort)) report.findings.push_back(std::move(f));
        return report;
    }

    // The result is used twice more: free decides whether the searches run at all, and
    // receiveBuffer goes into the last check.
    PortCheck port = CheckPort(probe, *adapter, settings);
    for (Finding& f : port.findings) report.findings.push_back(std::move(f));
    for (Finding& f : CheckFirewall(probe, firewallPort)) report.findings.push_back(std::move(f));
    if (!port.free) {
        report.findings.push_back({"not-searched",
                                   Severity::Note,
                                   "the modules were not searched: the tool's socket could not be opened",
                                   config::Advice("fix the finding above, then run doctor again"),
                                   {}});
        return report;
    }

    client::SearchResult first = search();
    client::SearchResult second;
    // The second search runs only after a good first one. If either fails, no rows are judged,
    // since a failed search would make its modules look like lost answers.
    if (!first.error) second = search();
    if (const auto& err = first.error ? first.error : second.error) {
        Finding f{"search-failed",
                  Severity::Blocking,
                  "the search failed: " + err->message,
                  config::Advice("fix the findings above, then run doctor again"),
                  {}};
        // Only a socket error has its system error number put into words and into the details.
        if (err->kind == orb::ErrorKind::Socket) {
            f.text += std::string(" (") + std::strerror(err->sysError) + ")";
            f.details.push_back({"errno", std::to_string(err->sysError)});
        }
        // An interruption is no fault of the network, so its text and advice replace the general
        // ones; the severity stays blocking.
        if (err->kind == orb::ErrorKind::Stopped) {
            f.text = "interrupted before the searches ended";
            f.fix = config::Advice("run doctor again and let it finish");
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
        // Counted before the erase below removes these rows, and added to what the search itself
        // found unreadable for the same MAC.
        for (const auto& r : rows)
            if (!ParseDotted(r.ip)) ++unreadable[r.mac];
        // The same test as the count above, so each row is either counted as unreadable or kept
        // for the checks, never both.
        rows.erase(
            std::remove_if(rows.begin(), rows.end(), [](const proto::SearchRow& r) { return !ParseDotted(r.ip); }),
            rows.end());
    }
    // The union over both searches, so a module that answered twice is counted once.
    std::set<std::string> macs;
    for (const auto* rows : {&first.rows, &second.rows}) {
        for (const auto& r : *rows) macs.insert(r.mac);
    }
    report.modulesHeard = macs.size();
    for (Finding& f : CheckSearches(*adapter, first.rows, second.rows, routed)) report.findings.push_back(std::move(f));
    for (Finding& f : CheckUnreadable(unreadable)) report.findings.push_back(std::move(f));
    // The kernel's upper limit for a receive buffer that a socket asks for. A file that cannot be
    // read is passed on as no value.
    const auto rmem = probe.ReadFile("/proc/sys/net/core/rmem_max");
    for (Finding& f :
         CheckReceiveBuffer(rmem ? ParseNumberFile(*rmem) : std::nullopt, port.receiveBuffer, report.modulesHeard)) {
        report.findings.push_back(std::move(f));
    }
    return report;
}

std::vector<Finding> CheckTargets(const std::vector<net::Target>& targets,
                                  const std::vector<proto::SearchRow>& modules) {
    std::vector<std::uint32_t> answered;
    for (const proto::SearchRow& r : modules)
        if (const auto ip = ParseDotted(r.ip)) answered.push_back(*ip);
    std::vector<const net::Target*> silent;
    for (const net::Target& t : targets) {
        std::vector<std::uint32_t> addresses;
        if (t.name.empty()) {
            addresses.push_back(t.network);
        } else {
            // A name may stand for several addresses, and an answer from one of them is enough. If
            // it does not resolve, the list stays empty and the target counts as silent.
            if (auto resolved = net::ResolveTargets({t})) addresses = std::move(*resolved);
        }
        const std::uint32_t mask = Mask(t.name.empty() ? t.prefix : 32);
        const bool heard = std::any_of(answered.begin(), answered.end(), [&](std::uint32_t ip) {
            return std::any_of(addresses.begin(), addresses.end(), [&](std::uint32_t a) { return (ip & mask) == a; });
        });
        if (!heard) silent.push_back(&t);
    }
    std::vector<Finding> findings;
    // Settled before the loop because it sets the severity of each finding: blocking when no
    // target at all was answered, a warning when at least one was.
    const bool none = silent.size() == targets.size();
    for (const net::Target* t : silent) {
        findings.push_back(
            {"target-silent",
             none ? Severity::Blocking : Severity::Warning,
             "target " + t->text + " answered nothing: no module " +
                 (t->name.empty() && t->prefix < 32 ? "with an address in it" : "at that address") +
                 " answered the searches sent to it by unicast",
             config::Advice(
                 "check the address, and that the routers between pass UDP to port 50000 there and back to port 60000 "
                 "here; modules that answer only by broadcast cannot be reached through a router: search from a host "
                 "on "
                 "their own segment"),
             {{"target", t->text}}});
    }
    return findings;
}

// Expects one entry per adapter searched; the order of the entries decides the order of the names
// and of the findings.
std::vector<Finding> CheckSeveralAdapters(
    const std::vector<std::pair<std::string, std::vector<proto::SearchRow>>>& heardOn) {
    std::map<std::string, std::vector<std::string>> adaptersOf;  // by MAC
    std::map<std::string, const proto::SearchRow*> rowOf;
    std::vector<std::string> order;
    for (const auto& [adapter, rows] : heardOn) {
        for (const proto::SearchRow& r : rows) {
            auto& names = adaptersOf[r.mac];
            if (names.empty()) {
                order.push_back(r.mac);
                // Kept from the first adapter that heard the module, so the label comes from that
                // row. The pointer goes into heardOn, which outlives the map.
                rowOf[r.mac] = &r;
            }
            // Repeated rows on one adapter add its name once; otherwise they would look like a
            // second adapter.
            if (std::find(names.begin(), names.end(), adapter) == names.end()) names.push_back(adapter);
        }
    }
    std::vector<Finding> findings;
    for (const std::string& mac : order) {
        const auto& names = adaptersOf[mac];
        if (names.size() < 2) continue;
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
        findings.push_back(
            {"several-adapters",
             Severity::Note,
             "module " + ModuleLabel(*rowOf[mac]) + " is reachable on " +
                 (names.size() == 2 ? std::string("two") : std::to_string(names.size())) + " adapters: " + list,
             config::Advice("nothing to fix: a command for it goes out on the adapter where it answers first; name "
                            "one with -a to choose"),
             {{"mac", mac}, {"adapters", list}}});
    }
    return findings;
}

}  // namespace orb::doctor
