// orbtallix apply: a provisioning plan applied to many modules at once.
#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/help_fragments.h"
#include "cli/job.h"
#include "cli/link.h"
#include "cli/progress.h"
#include "config/json_form.h"
#include "fleet/apply.h"
#include "fleet/apply_json.h"
#include "protocol/mac.h"

namespace orb::cli {

namespace {

constexpr std::string_view kHelpStart = R"(Usage: orbtallix apply PLAN.json [--dry-run] [--json] [--parallel N]
                       [--reboot-wait SECONDS] [-a ADAPTER]
Apply a provisioning plan to many modules at once. The plan names the
modules ("select": "all" found by a search, a list of MACs, or by default the
MACs under "modules"), the fields for all of them ("defaults") and the
fields of each one ("modules", by MAC); field names are those of the JSON
form, dotted like write --set (port1.baudRate, name, dhcp); "scope" (all,
basic, port1, port2) chooses the write command for current modules.

The whole plan is checked before anything is written: an unknown field, a
value out of range, an address that may not be written, a field outside the
plan's scope, a MAC that the search does not find (also under "modules" with
"select": "all"), or two modules that would share an IP stops it with exit
status 2, every problem named. Then every selected module is read (asked
again on silence) and its planned configuration computed; each must pass the
address rules (see orbtallix write --help), or nothing is written anywhere
(exit 2). Only a module whose configuration changes is written, once;
after its restart it is read again and every planned field must hold. Many
modules are in flight at once over one socket. Applying the same plan twice
writes nothing the second time.

Example plan:
  {"select": "all",
   "defaults": {"port1.baudRate": 115200, "port1.mode": "TCP SERVER"},
   "modules": {"02:0d:00:00:00:01": {"name": "Line-3", "ip": "10.0.0.5"}}}

Options:
      --dry-run       read and show what would change; write nothing
      --json          one JSON object: "modules" (mac, generation, name,
                      outcome, changes, reason) and "summary" (changed,
                      unchanged, failed, wouldChange, writesSent, seconds)
      --parallel N    requests in flight at most, 1 to 1024 (default 64)
      --reboot-wait SECONDS
                      how long a written module needs to restart before it
                      is read again, 0 to 120 (default 5, as the window's
                      lock after a write)
)";
// The help is kept in two halves because ApplyCommand puts the shared option paragraphs between
// them. The first half therefore ends inside the option list, and this one opens with a blank line
// to close it.
constexpr std::string_view kHelpEnd = R"(
Output: a line per module (changed, unchanged, would change, or failed with
the reason) and a summary line. "changed, acknowledgement wrong": the module
holds the plan but its acknowledgement did not echo what was sent.
"interrupted" (Ctrl-C) says what had gone out: not written, the write was
sent and its result is unknown, or written and not yet verified. A module
whose answers were strange (an answer under its MAC that was not its own,
answers that differ) is asked again alone, and the line says so.

Exit status: 0 when every module ended changed, unchanged or would change;
1 when any module failed, was acknowledged wrongly or was interrupted (or the
socket failed); 2 for a bad plan or bad usage; nothing is written then.
)";

constexpr std::array<std::string_view, 1> kArgNames{"PLAN.json"};
constexpr std::array<OptionDef, 7> kOptions{kPcapOption,
                                            kTargetOption,
                                            kWithSecretsOption,
                                            OptionDef{"dry-run", 0, false, false},
                                            OptionDef{"json", 0, false, false},
                                            OptionDef{"parallel", 0, true, false},
                                            OptionDef{"reboot-wait", 0, true, false}};

// Outcomes beyond the usual four, only when they occurred.
std::string Extra(const fleet::ApplyReport& r) {
    // Stays empty when both counts are zero, so the summary line then ends at its bracket. With
    // ackWrong 2 and interrupted 1 it gives ", 2 changed with a wrong acknowledgement, 1
    // interrupted"; the leading comma joins it to the text before.
    std::string out;
    if (r.ackWrong > 0) out += ", " + std::to_string(r.ackWrong) + " changed with a wrong acknowledgement";
    if (r.interrupted > 0) out += ", " + std::to_string(r.interrupted) + " interrupted";
    return out;
}

void PrintText(const fleet::ApplyReport& r, bool dryRun) {
    for (const fleet::ModuleReport& m : r.modules) {
        std::printf("%s\n", Printable(fleet::ModuleLine(m)).c_str());
        if (dryRun)
            for (const config::Change& c : m.changes)
                std::printf("    %s\n", Printable(config::FormatChange(c)).c_str());
    }
    // A dry run counts wouldChange where a real run counts changed and writesSent. Extra is added
    // only to the real run's line, as its two outcomes follow from a write or a stop.
    if (dryRun)
        std::printf("%zu would change, %zu unchanged, %zu failed (%zu modules, %.1f s); dry run: nothing written\n",
                    r.wouldChange, r.unchanged, r.failed, r.modules.size(), r.seconds);
    else
        std::printf("%zu changed, %zu unchanged, %zu failed, %zu writes sent (%zu modules, %.1f s)%s\n", r.changed,
                    r.unchanged, r.failed, r.writesSent, r.modules.size(), r.seconds, Extra(r).c_str());
}

// The steps run from cheap to costly: the options, then the plan file, then the network setup,
// then the job. Each failure returns at once, so a bad number or a bad plan ends the run before
// RunJob is reached. After the job the report is printed first and the exit status chosen last.
int Run(const Command& self, const ParsedArgs& args) {
    const std::string path = args.positionals()[0];
    fleet::ApplyOptions options;
    options.dryRun = args.Has("dry-run");
    if (auto p = args.Get("parallel")) {
        // The check and the words of the error message both come from fleet::kParallel, so a
        // changed bound shows up in both. The help text repeats the numbers by hand and has to be
        // changed with it; the same holds for kRebootWait below.
        const auto n = config::ParseBounded(*p, fleet::kParallel);
        if (!n) return UsageError(self, "--parallel \"" + *p + "\": " + config::BoundWords(fleet::kParallel).en);
        options.parallel = static_cast<std::size_t>(*n);
    }
    if (auto w = args.Get("reboot-wait")) {
        const auto s = config::ParseBounded(*w, fleet::kRebootWait);
        if (!s) return UsageError(self, "--reboot-wait \"" + *w + "\": " + config::BoundWords(fleet::kRebootWait).en);
        // The multiplication comes before the cast to whole milliseconds, so 5 seconds becomes
        // 5000 ms and a fraction of a second is not cut off first.
        options.rebootWait = std::chrono::milliseconds(static_cast<long long>(*s * 1000));
    }
    const auto plan = fleet::ReadPlanFile(path);
    if (!plan) return InputError(self, path + ": bad plan:\n" + plan.error().message);
    // The plan's own targets go in beside the command line's arguments, which is why the plan has
    // to be read before the network is prepared.
    const auto setup = PrepareNet(args, plan->targets);
    if (!setup) return InputError(self, setup.error().message);

    // Starts as an error and is replaced either by the job's callback or by the branch for a job
    // that never ran. If neither did so, the run would end as an input error below and no empty
    // report would be taken for a success.
    orb::Result<fleet::ApplyReport> report = InvalidError("not run");
    {
        // The inner block ends the progress display before anything is printed to stdout. options
        // outlives the block while its progress callback holds a reference to this object, so
        // options must not be handed to another job after the block.
        Progress progress("applying " + path + "...");
        options.progress = [&progress](const std::string& line) { progress.SetText(line + "..."); };
        options.stopRequested = [] { return StopRequested(); };
        // The callback stores its result in report by reference; RunJob's own return value only
        // carries the error of a job that could not run.
        const auto never = RunJob(
            self, *setup, "apply", [&](client::Session& session) { report = fleet::Apply(session, *plan, options); },
            &progress);
        // The socket's error is wrapped in an otherwise empty report and not stored as report's
        // error. That way --json still prints an object and the text form its summary of 0
        // modules, and the fatal check below returns kExitFailed. Stored as an error it would be
        // shown as a bad plan.
        if (never) {  // as a search that could not bind ends the run: no module, the socket's error
            fleet::ApplyReport none;
            none.fatal = *never;
            report = none;
        }
    }
    // An error here comes from fleet::Apply itself: the plan could be read, but did not fit the
    // modules found. There is no report to print in that case, so this must come before the first
    // use of *report.
    if (!report) return InputError(self, path + ": bad plan for this network:\n" + report.error().message);
    if (args.Has("json"))
        std::printf("%s", config::DumpJson(fleet::ReportJson(*report)).c_str());
    else
        PrintText(*report, options.dryRun);
    // Checked after the output, so that the modules already handled are still listed when the
    // socket failed or the operator stopped the run. The fatal error goes first because its
    // message says more than "interrupted".
    if (report->fatal) return Fail(self, report->fatal->message, kExitFailed);
    if (StopRequested()) return Fail(self, "interrupted", kExitFailed);
    // One module in any of the three groups is enough to fail: 0 failed, 1 wrongly acknowledged
    // and 0 interrupted add up to 1, which gives kExitFailed. wouldChange is left out of the sum,
    // so a dry run that finds changes still exits with kExitOk.
    return report->failed + report->ackWrong + report->interrupted == 0 ? kExitOk : kExitFailed;
}

}  // namespace

const Command& ApplyCommand() {
    // Composed once, on the first call. It stands before the command because the command's
    // initialiser uses it, and it is static so that the text lives as long as the command does.
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Target(), help::Pcap("login passwords are blanked in it"),
                       help::WithSecretsInCapture(), help::Adapter(), help::Help(), kHelpEnd});
    // The pair 1, 1 fixes the number of positional arguments. Run reads positionals()[0] without a
    // check of its own and depends on it.
    static const Command c{"apply", "apply a provisioning plan to many modules", kHelp, kOptions, kArgNames, 1, 1, Run};
    return c;
}

}  // namespace orb::cli
