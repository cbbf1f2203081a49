// orbtallix doctor: what stands between the operator and the modules, each
// finding with a one-line fix. The checks live in src/doctor; this is the
// adapter choice, the searches and the output around them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "cli/commands.h"
#include "cli/fix_words.h"
#include "cli/help_fragments.h"
#include "cli/host_adapters.h"
#include "cli/job.h"
#include "cli/link.h"
#include "cli/progress.h"
#include "config/json_form.h"
#include "doctor/data_paths.h"
#include "doctor/doctor.h"
#include "doctor/report_json.h"
#include "net/sweep_plan.h"

namespace orb::cli {

namespace {

constexpr std::string_view kHelpStart = R"(Usage: orbtallix doctor [--json] [--wait SECONDS] [-a ADAPTER]
Look for what stands between this host and the modules, and say how to fix
each thing found. Checked, in order:
  - a usable adapter: up, with an IPv4 address, and the one asked for there
  - UDP port 60000 free for the tool, and which process holds it if not
  - firewall rules (nftables, iptables) that drop or reject UDP to port 60000
  - two searches: modules outside the adapter's network (not for modules
    reached through a router at --target addresses), modules
    sharing an address, modules heard in only one of the searches (answers
    are being lost)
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
      --wait SECONDS  silence that ends each search, 0.1 to 60 (default 2)
)";
constexpr std::string_view kHelpEnd = R"(
The findings are described in docs/DOCTOR.md.

Exit status: 0 when nothing stands in the way (warnings and notes allowed),
1 when a finding says the modules cannot be reached or configured, 2 on bad
usage.
)";

constexpr std::array<OptionDef, 4> kOptions{{
    kPcapOption,
    kTargetOption,
    {"json", 0, false, false},
    {"wait", 0, true, false},
}};

// Reads the modules heard (a batch, many in flight) and looks at their
// serial ports' destinations.
std::vector<doctor::Finding> DataPathFindings(const NetSetup& setup, const std::vector<proto::SearchRow>& rows,
                                              Progress& progress) {
    // The batch works on these items in place: RunBatch gets them by reference, and the loop after
    // the job looks for a config in each. The vector must therefore outlive the job.
    std::vector<client::BatchItem> items;
    for (const proto::SearchRow& row : rows) {
        client::BatchItem item;
        item.generation = row.generation();
        item.target = proto::MacFromRowText(row.mac);
        item.adapter = row.adapter;  // read where it was heard
        items.push_back(item);
    }
    // All at once, each briefly: a module that just answered two searches
    // answers a read at once, and doctor is run when the operator waits.
    client::BatchOptions options;
    options.quiet = std::chrono::milliseconds(500);
    options.readResends = 1;
    (void)RunJob(
        DoctorCommand(), setup, "read", [&](client::Session& session) { (void)session.RunBatch(items, options); },
        &progress);
    std::vector<std::pair<proto::Mac, proto::ModuleConfig>> read;
    // A module that gave no configuration is left out without a finding. If 10 modules were heard
    // and 8 could be read, 8 pairs are checked; if the job could not run at all, the list is
    // empty. That is why the results of RunJob and RunBatch can be dropped above.
    for (const client::BatchItem& item : items) {
        if (item.config) read.emplace_back(item.target, *item.config);
    }
    return doctor::CheckDataPaths(read);
}

using HeardCounts = std::vector<std::pair<net::Adapter, std::size_t>>;

// One adapter's checks, its two searches and the reads of what it heard.
doctor::Report CheckOneAdapter(const NetSetup& setup, doctor::SystemProbe& probe,
                               std::vector<proto::SearchRow>& heard) {
    Progress progress("checking " + setup.adapter.name + "...");
    // Lives outside the lambda so that it counts across calls. Diagnose decides when to search,
    // and the progress text reads "1 of 2" and then "2 of 2".
    int round = 0;
    // Passed to Diagnose as its way to search. Every call runs a job of its own and returns that
    // search's result alone, so that the two can be compared, while heard collects the modules of
    // both as a side effect.
    auto search = [&]() {
        ++round;
        progress.SetText("searching from " + setup.adapter.name + " (" + std::to_string(round) + " of 2)...");
        client::SearchResult result;
        const auto never = RunJob(
            DoctorCommand(), setup, "search", [&](client::Session& session) { result = session.Search(); }, &progress);
        // A job that could not run leaves result untouched, which would look like a search that
        // heard nobody. Storing the error lets Diagnose tell the two apart.
        if (never) result.error = *never;
        for (const proto::SearchRow& row : result.rows) {
            // Keeps one row per MAC, the first one heard. If the first search hears A and B and
            // the second B and C, heard ends as A, B, C, and each module is read once.
            if (std::none_of(heard.begin(), heard.end(), [&](const auto& h) { return h.mac == row.mac; }))
                heard.push_back(row);
        }
        return result;
    };
    // routed is true when OffSegment returns at least one of this adapter's targets. An adapter
    // without targets has no entry in the map and counts as not routed.
    const auto t = setup.targetsByAdapter.find(setup.adapter.name);
    const bool routed = t != setup.targetsByAdapter.end() && !net::OffSegment(setup.adapter, t->second).empty();
    doctor::Report report = doctor::Diagnose(setup.adapter, std::nullopt, probe, setup.options, search, routed);
    // Must come after Diagnose, since heard is filled only while Diagnose runs its searches. The
    // reads are skipped when nothing was heard or the operator has stopped the run.
    if (report.searched && !heard.empty() && !StopRequested()) {
        progress.SetText("reading " + std::to_string(heard.size()) + " modules...");
        for (doctor::Finding& f : DataPathFindings(setup, heard, progress)) report.findings.push_back(std::move(f));
    }
    return report;
}

// Every adapter of the setup checked in turn, merged by the doctor's rule
// (each finding names its adapter; one the host shares is said once). With
// targets, a target that answered nothing is a finding of its own.
doctor::Report CheckEveryAdapter(const NetSetup& setup, HeardCounts& counts) {
    const auto probe = doctor::MakeSystemProbe();
    std::vector<doctor::AdapterReport> reports;
    std::vector<proto::SearchRow> all;
    for (const net::Adapter& adapter : setup.adapters) {
        // A stop ends the loop but keeps the reports gathered so far, which are still merged and
        // shown.
        if (StopRequested()) break;
        // NarrowTo changes the setup it is given, so each adapter gets a fresh copy and the full
        // setup stays intact for the next one.
        NetSetup one = setup;
        NarrowTo(one, adapter);
        doctor::AdapterReport r{adapter, {}, {}};
        r.report = CheckOneAdapter(one, *probe, r.heard);
        // Only adapters that were really searched get a count, so the closing notes never claim "0
        // modules answered" for one where no search took place.
        if (r.report.searched) counts.emplace_back(adapter, r.report.modulesHeard);
        // The rows have to be copied before r is moved into reports on the next line. They are
        // kept for the check of the targets, which looks at the answers of all adapters together.
        all.insert(all.end(), r.heard.begin(), r.heard.end());
        reports.push_back(std::move(r));
    }
    // Reached with no reports when the run was stopped before the first adapter or the setup holds
    // none.
    if (reports.empty()) return {};
    doctor::Report merged = doctor::MergeReports(std::move(reports));
    // Without a search every target would seem silent, so the targets are judged only when one
    // took place. The check uses the rows of all adapters, so a target counts as answered
    // whichever adapter heard it.
    if (!setup.targets.empty() && merged.searched) {
        // The generic "nothing on this segment" advice does not fit targets.
        std::erase_if(merged.findings, [](const doctor::Finding& f) { return f.id == "no-answer"; });
        for (doctor::Finding& f : doctor::CheckTargets(setup.targets, all)) merged.findings.push_back(std::move(f));
    }
    return merged;
}

int Run(const Command& self, const ParsedArgs& args) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<int> quietMs;
    if (const auto wait = args.Get("wait")) {
        const auto seconds = ParseNumber(*wait, 0.1, 60);
        if (!seconds) {
            return UsageError(self, "--wait \"" + *wait + "\": expected seconds from 0.1 to 60");
        }
        // A search ends after four receive timeouts in a row, set further down, so the wait is
        // divided by 4. With --wait 2 each timeout is 500 ms, and the smallest value, 0.1, gives
        // 25 ms. The two fours must be changed together.
        quietMs = static_cast<int>(std::lround(*seconds * 1000 / 4));
    }

    // A missing adapter is a finding here, not a usage error; a malformed
    // test hook or a bad target still is one.
    std::optional<std::string> wanted = args.Get(kAdapterOption.longName);
    // The option wins over the environment variable, and a variable that is set but empty counts
    // as not set.
    if (!wanted) {
        if (const char* env = std::getenv("ORBTALLIX_ADAPTER"); env != nullptr && *env != '\0') wanted = env;
    }
    const char* testDestination = std::getenv("ORBTALLIX_TEST_DESTINATION");
    const auto hosts = net::EnumerateAdapters(testDestination != nullptr && *testDestination != '\0');
    // Tells the reasons for a failed PrepareNet apart. If an adapter could be chosen, the fault
    // lies elsewhere and is an input error. If none could, the run goes on without a setup and
    // reports it as a finding, unless --target was given, which makes it an input error again.
    const bool chosen = ChooseAdapters(hosts, wanted).ok();
    auto setup = PrepareNet(args);
    if (!setup && (chosen || args.Has(kTargetOption.longName))) return InputError(self, setup.error().message);

    const auto probe = doctor::MakeSystemProbe();
    doctor::Report report;
    std::vector<net::Adapter> checked;
    HeardCounts counts;
    if (!setup) {
        std::vector<std::string> names;
        for (const net::Adapter& h : hosts) names.push_back(h.name);
        Progress progress("checking...");
        // With no adapter there is nothing to search from, so the options and the search function
        // are empty and the adapter finding takes their place. The names of the host's adapters go
        // along so that the finding can be built from what is there.
        report = doctor::Diagnose(std::nullopt, doctor::AdapterFinding(names, wanted), *probe, {}, {});
    } else {
        // Without --wait the values from PrepareNet stay as they are.
        if (quietMs) {
            setup->options.timeoutsToEnd = 4;
            setup->options.receiveTimeoutMs = *quietMs;
        }
        checked = setup->adapters;
        report = CheckEveryAdapter(*setup, counts);
    }

    if (args.Has("json")) {
        std::fputs((config::DumpJson(doctor::ReportJson(report, checked))).c_str(), stdout);
    } else {
        bool problemFound = false;
        for (const doctor::Finding& f : report.findings) {
            // Warnings and blocking findings both count as a problem. Notes do not, so a run may
            // print a few notes and still end with "no problem found".
            problemFound |= f.severity != doctor::Severity::Note;
            std::printf("%s %s: %s; fix: %s\n", doctor::SeverityWord(f.severity), f.id.c_str(),
                        Printable(f.text).c_str(), Printable(FixText(f.fix)).c_str());
        }
        if (!problemFound) std::printf("no problem found\n");
    }
    // The counts and the time go out through Note and not with the findings, so --json output
    // stays one object. With no usable adapter, counts is empty and only the time is given.
    for (const auto& [adapter, heard] : counts) {
        Note(self, "checked " + adapter.name + " (" + adapter.ipv4 + "): " + std::to_string(heard) +
                       (heard == 1 ? " module answered" : " modules answered"));
    }
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", took);
    Note(self, std::string("checked in ") + seconds + " s");
    // A stopped run fails even when no finding is blocking, because some checks may not have been
    // made.
    if (StopRequested()) return kExitFailed;
    return report.Blocked() ? kExitFailed : kExitOk;
}

}  // namespace

// The helpers above also call this to name the command for RunJob. They all get the same static
// object, built on the first call.
const Command& DoctorCommand() {
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Target(), help::Pcap(), help::Adapter("to check"), help::Help(), kHelpEnd});
    static const Command c{"doctor", "find what stands between this host and the modules", kHelp, kOptions, {}, 0, 0,
                           Run};
    return c;
}

}  // namespace orb::cli
