// orbtallix search: both signatures at once, one row per module as it answers.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/commands.h"
#include "cli/help_fragments.h"
#include "cli/job.h"
#include "cli/link.h"
#include "cli/mac_arg.h"
#include "cli/progress.h"
#include "config/fields.h"
#include "config/json_form.h"
#include "config/search_csv.h"
#include "config/text_codec.h"

namespace orb::cli {

namespace {

// Searches for modules and prints one row per answer as a table, CSV or JSON. Run turns the
// options into search limits, then starts a job whose callback is called for each row: table and
// CSV rows are printed at once, while JSON rows are gathered into a list printed at the end.
// Afterwards the result is judged in a fixed order: an error first, then modules that were asked
// for but stayed silent, then notes that leave the exit status at 0.
constexpr std::string_view kHelpStart =
    R"(Usage: orbtallix search [--json | --csv] [--wait SECONDS] [--expect N | --mac MAC...]
                        [-a ADAPTER]
List every module on the adapters' networks. Search requests go out with the
current and the legacy modules' signatures together, from every adapter at
once (or the one -a names); the search ends after SECONDS without a new
answer. Every module is listed once per adapter it answered on, as its answer
arrives (a legacy module half a second later, in case it also answers as a
current one: then it is listed as that): by default as a table with the
columns MAC, IP, VERSION, GENERATION, ADAPTER and NAME (legacy modules show
the version 1.0). Names are decoded from the modules' code page (GB18030) and
printed as UTF-8.

Options:
      --json          one JSON list, printed when the search has ended, of
                      objects with the keys generation ("current" or
                      "legacy"), name, ip, mac, version and adapter (the
                      interface it answered on)
      --csv           comma-separated values with the header line
                      generation,name,ip,mac,version,adapter
      --wait SECONDS  silence that ends the search, 0.1 to 60 (default 2, as
                      the window waits: 4 times 500 ms)
      --expect N      end as soon as N modules have answered (each counted
                      once, whatever adapter); otherwise after the silence,
                      saying how many answered
      --mac MAC       end as soon as this module has answered (repeatable:
                      all of them); otherwise after the silence, naming those
                      that did not
)";
constexpr std::string_view kAdapterOrAll = R"(  -a, --adapter IFNAME|IPV4|all
                      the adapter to search from (default: all usable ones;
                      see orbtallix --help)
)";
constexpr std::string_view kHelpEnd = R"(
Exit status: 0 when the search ran (also when no module answered; a note on
standard error says so), 1 on a socket error or when modules that --expect or
--mac asked for did not answer, 2 on bad usage.
)";

constexpr std::array<OptionDef, 7> kOptions{{
    kPcapOption,
    kTargetOption,
    {"json", 0, false, false},
    {"csv", 0, false, false},
    {"wait", 0, true, false},
    {"expect", 0, true, false},
    {"mac", 0, true, true},
}};

enum class Form { Table, Csv, Json };

// Measures columns as displayed, not bytes, so names in wide characters still line up. Padding
// "IP" to 17 adds 15 blanks; text already as wide as the column is left whole, never cut.
std::string Pad(std::string text, std::size_t width) {
    const std::size_t w = DisplayWidth(text);
    if (w < width) text.append(width - w, ' ');
    return text;
}

// What --expect or --mac asked for and did not hear; empty when all came.
std::string Missing(const client::SearchOptions& wanted, const client::SearchResult& result) {
    // A set, because a module heard on two adapters has two rows but must count once.
    std::set<std::string> heard;
    for (const proto::SearchRow& row : result.rows) heard.insert(row.mac);
    // With 3 expected and 2 different modules heard, this reports "only 2 of the 3". An
    // expectation of 0 can never be missed.
    if (wanted.expect > heard.size()) {
        return "only " + std::to_string(heard.size()) + " of the " + std::to_string(wanted.expect) +
               " modules expected answered";
    }
    std::string missing;
    for (const proto::Mac& mac : wanted.wanted) {
        // Rows carry the address as text, so the wanted one is formatted before the lookup; the
        // two spellings have to match exactly.
        const std::string text = proto::FormatMac(mac);
        if (!heard.count(text)) missing += (missing.empty() ? "" : ", ") + text;
    }
    // An empty string is the sign that nothing is missing, so the words are added only to a list
    // with entries.
    return missing.empty() ? missing : missing + " did not answer";
}

int Run(const Command& self, const ParsedArgs& args) {
    if (args.Has("json") && args.Has("csv")) return UsageError(self, "--json and --csv: choose one");
    // The order of the tests does not matter, since giving both flags was refused just above.
    const Form form = args.Has("json") ? Form::Json : args.Has("csv") ? Form::Csv : Form::Table;

    client::SearchOptions wanted;
    // Both options end the search early, each by its own condition, so only one may be given.
    if (args.Has("expect") && args.Has("mac")) return UsageError(self, config::ChooseOneWords("--expect", "--mac").en);
    if (const auto expect = args.Get("expect")) {
        // The check and the message take their limits from the same constant and so cannot drift
        // apart.
        const auto n = config::ParseBounded(*expect, client::kSearchExpect);
        if (!n)
            return UsageError(self, "--expect \"" + *expect + "\": " + config::BoundWords(client::kSearchExpect).en);
        wanted.expect = static_cast<std::size_t>(*n);
    }
    for (const std::string& text : args.All("mac")) {
        auto mac = MacArgument(text);
        if (!mac) return UsageError(self, mac.error().message);
        // A repeated address is kept once; otherwise a silent module would be named twice in the
        // failure.
        if (std::find(wanted.wanted.begin(), wanted.wanted.end(), *mac) == wanted.wanted.end())
            wanted.wanted.push_back(*mac);
    }

    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);
    // Handled after the network is prepared because the value is stored in the options that
    // PrepareNet returns.
    if (const auto wait = args.Get("wait")) {
        const auto seconds = config::ParseBounded(*wait, client::kSearchWait);
        if (!seconds)
            return UsageError(self, "--wait \"" + *wait + "\": " + config::BoundWords(client::kSearchWait).en);
        // Four receive time-outs in a row end a pass, as in the engine.
        setup->options.timeoutsToEnd = 4;
        // The silence is divided over the four time-outs: 2 s gives 500 ms each, and 0.1 s gives
        // 25 ms.
        setup->options.receiveTimeoutMs = static_cast<int>(std::lround(*seconds * 1000 / 4));
    }

    const std::string from = AdapterNames(*setup);
    Progress progress("searching from " + from + "...");
    std::size_t count = 0;
    config::Json list = config::Json::array();
    if (form == Form::Table) {
        // Printed through the progress object, as the rows are, because its status text is still
        // showing while they appear. The widths here must equal those used for the rows below.
        progress.Emit(stdout, Pad("MAC", 19) + Pad("IP", 17) + Pad("VERSION", 9) + Pad("GENERATION", 12) +
                                  Pad("ADAPTER", 17) + "NAME\n");
    } else if (form == Form::Csv) {
        progress.Emit(stdout, std::string(config::kSearchCsvHeader));
    }
    // Called for each row during the search. It counts rows, so a module that answers on two
    // adapters adds 2 here, though it counts once towards --expect.
    auto onRow = [&](const proto::SearchRow& row) {
        ++count;
        progress.SetText("searching from " + from + "... " + std::to_string(count) +
                         (count == 1 ? " module" : " modules"));
        // The decoded texts serve the table only; the CSV and JSON helpers are given the row
        // itself.
        const std::string name = config::DecodeModuleText(row.name);
        const std::string ip = config::DecodeModuleText(row.ip);
        const std::string version = config::DecodeModuleText(row.version);
        switch (form) {
            case Form::Table:
                // Text that came over the network is made printable before it is padded, so the
                // width is measured on what is really shown.
                progress.Emit(stdout, Pad(row.mac, 19) + Pad(Printable(ip), 17) + Pad(Printable(version), 9) +
                                          Pad(std::string(config::GenerationWord(row)), 12) +
                                          Pad(Printable(row.adapter), 17) + Printable(name) + "\n");
                break;
            case Form::Csv: progress.Emit(stdout, config::SearchCsvLine(row)); break;
            // Only collected here, because a JSON list can be closed only when the last row is
            // known.
            case Form::Json: list.push_back(config::SearchRowJson(row)); break;
        }
    };

    client::SearchResult result;
    const auto never = RunJob(
        self, *setup, "search", [&](client::Session& session) { result = session.Search(onRow, {}, wanted); },
        &progress);
    // Ctrl-C while it waited for the port ends it as one at its start would:
    // nothing heard, no error.
    if (never && never->kind != orb::ErrorKind::Stopped) result.error = *never;
    // Printed before the error check, so rows heard before a failure are not lost, and a search
    // without answers still gives a valid, empty list.
    if (form == Form::Json) progress.Emit(stdout, config::DumpJson(list));
    if (result.error) {
        // Only a socket error has a system error number worth adding; other kinds have their
        // message alone.
        const std::string why = result.error->kind == orb::ErrorKind::Socket
                                    ? result.error->message + " (" + std::strerror(result.error->sysError) + ")"
                                    : result.error->message;
        return Fail(self, why, kExitFailed);
    }
    // Targets that could not be reached are a note, not a failure, since the others were still
    // asked.
    if (result.unsent > 0) {
        Note(self, "requests to " + std::to_string(result.unsent) +
                       " target addresses could not be sent (no route there, or no neighbour answering)");
    }
    // Comes before the notes on an empty search: when certain modules were asked for, their
    // absence is a failure and the run ends here.
    if (const auto missing = Missing(wanted, result); !missing.empty()) return Fail(self, missing, kExitFailed);
    // The two notes exclude each other: this one is for a search without given targets, the next
    // for one sent to chosen addresses.
    if (count == 0 && setup->targets.empty()) Note(self, "no module answered on " + from);
    if (count == 0 && !setup->targets.empty())
        Note(self, "no module answered at " + TargetNames(*setup) + " (sent by unicast from " + from +
                       "); modules that answer only by broadcast cannot be reached through a router");
    return kExitOk;
}

}  // namespace

// Registered with no positional arguments, so a MAC has to be given through --mac.
const Command& SearchCommand() {
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Target(), help::Pcap(), kAdapterOrAll, help::Help(), kHelpEnd});
    static const Command c{
        "search", "list every module that answers on the adapters' networks", kHelp, kOptions, {}, 0, 0, Run};
    return c;
}

}  // namespace orb::cli
