// orbtallix doctor: what stands between the operator and the modules, each
// finding with a one-line fix. The checks live in src/doctor; this is the
// adapter choice, the searches and the output around them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/commands.h"
#include "cli/host_adapters.h"
#include "cli/link.h"
#include "cli/progress.h"
#include "config/json_form.h"
#include "doctor/doctor.h"
#ifndef _WIN32
#include "cli/module_io.h"
#include "doctor/data_paths.h"
#endif

namespace orb::cli {

namespace {

constexpr std::string_view kHelp = R"(Usage: orbtallix doctor [--json] [--wait SECONDS] [-a ADAPTER]
Look for what stands between this host and the modules, and say how to fix
each thing found. Checked, in order:
  - a usable adapter: up, with an IPv4 address, and the one asked for there
  - UDP port 60000 free for the tool, and which process holds it if not
  - firewall rules (nftables, iptables) that drop or reject UDP to port 60000
  - two searches (both passes each): modules outside the adapter's network,
    modules sharing an address, modules heard in only one of the searches
    (answers are being lost)
  - the socket's receive buffer against the number of modules answering
  - the modules that answered, read: a serial port in TCP CLIENT or UDP
    CLIENT mode whose destination is not this host
One line per finding: its severity (blocking, warning or note), what is
wrong and the fix; "no problem found" when nothing is blocking or a warning.
Some checks need root to see everything (other users' processes, firewall
rules); what could not be checked is said in a note.

Options:
      --json          one JSON object: adapter (name, ip, prefix, or null),
                      modules (how many answered), searched, and findings, a
                      list of objects with id, severity, text, fix, details
      --wait SECONDS  silence that ends each search pass, 0.1 to 60 (default 2)
      --pcap FILE     also write every datagram sent and received to FILE,
                      a pcap capture for Wireshark or tshark (docs/CAPTURE.md)
  -a, --adapter IFNAME|IPV4
                      the adapter to check (see orbtallix --help)
  -h, --help          show this help

The findings are described in docs/DOCTOR.md.

Exit status: 0 when nothing stands in the way (warnings and notes allowed),
1 when a finding says the modules cannot be reached or configured, 2 on bad
usage.
)";

constexpr std::array<OptionDef, 3> kOptions{{
    kPcapOption,
    {"json", 0, false, false},
    {"wait", 0, true, false},
}};

#ifndef _WIN32
// Reads the modules heard (a batch, many in flight) and looks at their
// serial ports' destinations.
std::vector<doctor::Finding> DataPathFindings(const NetSetup& setup, const std::vector<proto::SearchRow>& rows) {
    std::vector<client::BatchItem> items;
    for (const proto::SearchRow& row : rows) {
        client::BatchItem item;
        item.generation = row.generation();
        item.target = proto::MacFromRowText(row.mac);
        items.push_back(item);
    }
    StoppableSession session(setup);
    (void)session->RunBatch(items);
    std::vector<std::pair<proto::Mac, proto::ModuleConfig>> read;
    for (const client::BatchItem& item : items) {
        if (item.config) read.emplace_back(item.target, *item.config);
    }
    return doctor::CheckDataPaths(read);
}
#endif

config::Json ToJson(const doctor::Report& report) {
    config::Json out = config::Json::object();
    if (report.adapter) {
        config::Json a = config::Json::object();
        a["name"] = report.adapter->name;
        a["ip"] = report.adapter->ipv4;
        a["prefix"] = report.adapter->prefix;
        out["adapter"] = std::move(a);
    } else {
        out["adapter"] = nullptr;
    }
    out["modules"] = report.modulesHeard;
    out["searched"] = report.searched;
    config::Json list = config::Json::array();
    for (const doctor::Finding& f : report.findings) {
        config::Json o = config::Json::object();
        o["id"] = f.id;
        o["severity"] = doctor::SeverityWord(f.severity);
        o["text"] = f.text;
        o["fix"] = f.fix;
        config::Json details = config::Json::object();
        for (const auto& [k, v] : f.details) details[k] = v;
        o["details"] = std::move(details);
        list.push_back(std::move(o));
    }
    out["findings"] = std::move(list);
    return out;
}

int Run(const Command& self, const ParsedArgs& args) {
    std::optional<int> quietMs;
    if (const auto wait = args.Get("wait")) {
        const auto seconds = ParseNumber(*wait, 0.1, 60);
        if (!seconds) {
            return UsageError(self, "--wait \"" + *wait + "\": expected seconds from 0.1 to 60");
        }
        quietMs = static_cast<int>(std::lround(*seconds * 1000 / 4));
    }

    // A missing or ambiguous adapter is a finding here, not a usage error;
    // a malformed test hook still is one.
    std::optional<std::string> wanted = args.Get(kAdapterOption.longName);
    if (!wanted) {
        if (const char* env = std::getenv("ORBTALLIX_ADAPTER"); env != nullptr && *env != '\0') wanted = env;
    }
    const char* testDestination = std::getenv("ORBTALLIX_TEST_DESTINATION");
    const auto hosts = net::EnumerateAdapters(testDestination != nullptr && *testDestination != '\0');
    const bool chosen = ChooseAdapter(hosts, wanted).ok();
    auto setup = PrepareNet(args);
    if (!setup && chosen) return InputError(self, setup.error());
    // The checks judge one adapter's network: with several, the operator
    // still picks the one to check.
    if (setup && setup->adapters.size() > 1) {
        setup = config::Error{"several adapters"};
        if (wanted == std::string(kAllAdapters)) wanted.reset();
    }

    std::optional<net::Adapter> inUse;
    std::optional<doctor::Finding> problem;
    net::LinkOptions settings;
    if (setup) {
        inUse = setup->adapter;  // as listed, with its prefix
        if (quietMs) {
            setup->options.timeoutsToEnd = 4;
            setup->options.receiveTimeoutMs = *quietMs;
        }
        settings = setup->options;
    } else {
        std::vector<std::string> names;
        for (const net::Adapter& h : hosts) names.push_back(h.name);
        problem = doctor::AdapterFinding(names, wanted);
    }

    const auto probe = doctor::MakeSystemProbe();
    doctor::Report report;
    {
        Progress progress("checking" + (setup ? " " + setup->adapter.name : std::string()) + "...");
        int round = 0;
        std::vector<proto::SearchRow> heard;  // both searches, each module once
        auto search = [&]() {
            ++round;
            progress.SetText("searching from " + setup->adapter.name + " (" + std::to_string(round) + " of 2)...");
            StoppableSession session(*setup);
            client::SearchResult result = session->Search();
            for (const proto::SearchRow& row : result.rows) {
                if (std::none_of(heard.begin(), heard.end(), [&](const auto& h) { return h.mac == row.mac; }))
                    heard.push_back(row);
            }
            return result;
        };
        report = doctor::Diagnose(inUse, problem, *probe, settings, search);
#ifndef _WIN32
        if (report.searched && !heard.empty() && !StopRequested()) {
            progress.SetText("reading " + std::to_string(heard.size()) + " modules...");
            for (doctor::Finding& f : DataPathFindings(*setup, heard)) report.findings.push_back(std::move(f));
        }
#endif
    }

    if (args.Has("json")) {
        std::fputs((config::DumpJson(ToJson(report))).c_str(), stdout);
    } else {
        bool problemFound = false;
        for (const doctor::Finding& f : report.findings) {
            problemFound |= f.severity != doctor::Severity::Note;
            std::printf("%s %s: %s; fix: %s\n", doctor::SeverityWord(f.severity), f.id.c_str(),
                        Printable(f.text).c_str(), Printable(f.fix).c_str());
        }
        if (!problemFound) std::printf("no problem found\n");
    }
    if (report.searched) {
        Note(self, "checked " + report.adapter->name + " (" + report.adapter->ipv4 +
                       "): " + std::to_string(report.modulesHeard) +
                       (report.modulesHeard == 1 ? " module answered" : " modules answered"));
    }
    if (StopRequested()) return kExitFailed;
    return report.Blocked() ? kExitFailed : kExitOk;
}

}  // namespace

const Command& DoctorCommand() {
    static const Command c{"doctor", "find what stands between this host and the modules", kHelp, kOptions, {}, 0, 0,
                           Run};
    return c;
}

}  // namespace orb::cli
