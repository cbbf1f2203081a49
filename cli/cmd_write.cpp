// orbtallix write: read the module, apply a file and --set values, show what
// changes, write it and check the echo. Every refusal comes before the write
// request, so bad input never reaches the module.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "cli/commands.h"
#include "cli/help_fragments.h"
#include "cli/job.h"
#include "cli/link.h"
#include "cli/mac_arg.h"
#include "cli/module_io.h"
#include "cli/progress.h"
#include "config/diff.h"
#include "config/fields.h"
#include "config/files.h"
#include "config/json_form.h"
#include "config/write_request.h"
#include "config/write_rules.h"
#include "protocol/mac.h"

namespace orb::cli {

namespace {

constexpr std::string_view kHelpStart = R"(Usage: orbtallix write MAC [--from FILE] [--set FIELD=VALUE]...
                       [--scope all|basic|port1|port2] [--dry-run] [-a ADAPTER]
Change the configuration of the module with this MAC address. The module is
read first; then FILE is applied, then each --set in the order given; the
changes are printed (one "field: before -> after" line each, on standard
output), and the configuration is written and the module's acknowledgement
checked: it must echo every byte that was sent. After a write of everything
or of the basic settings the module restarts and is silent for a few
seconds.

Options:
      --from FILE     a configuration file: FILE.json in the JSON form (see
                      docs/CONFIG-JSON.md; the fields it names win, fields
                      it leaves out or gives as null keep the module's
                      values), or a .cfg file with the raw block or record
                      (all its bytes are taken). Either way the module keeps
                      its own identity and MAC address, and a file without
                      the password (saved without --with-secrets: null in
                      JSON, zero bytes in .cfg) keeps the module's password.
      --set FIELD=VALUE
                      set one field by its name in the JSON form, dotted
                      inside a group: name=Line-3, dhcp=true,
                      port1.destPort=9100, port1.mode="TCP CLIENT",
                      port2.parity=even, login.password=secret. Values as a
                      person types them: true/false/1/0, decimal numbers,
                      list entries in any letter case, dotted IPv4
                      addresses, texts in UTF-8 (stored in the modules' code
                      page, GB18030, with the window's limits: name 20
                      bytes, port destDomain 33, login user and password 7).
                      A value outside its range or list, or a text too
                      long, is refused, never cut. May be repeated.
      --scope all|basic|port1|port2
                      what to write (current modules): all (command 1, the
                      default), basic (command 5: name, addresses, DHCP,
                      login, serial negotiation), port1 (command 6, the
                      record of "Port 1") or port2 (command 7, the record of
                      "Port 2", with port2Enabled). A change outside the
                      scope is refused. Legacy modules take only all.
      --dry-run       read, apply and print the changes; send no write
)";
constexpr std::string_view kHelpEnd = R"(
The IP address, mask and gateway must each start with a non-zero number (as
the window requires), the mask must be a subnet mask (its 1 bits first), and
the IP address a module's own: not 127.x.x.x, not 224.0.0.0 or above, not
the network or broadcast address of its subnet. This holds with DHCP on too:
the static address is written either way. Read-only fields (identity.*, mac)
may be given only with the value the module reports. When nothing changes,
nothing is written.

Exit status: 0 when the module acknowledged the write (or with --dry-run, or
when nothing changed), 1 when it did not answer the read or the write, the
acknowledgement did not echo what was sent, or the socket failed, 2 on bad
usage or bad input (an unknown field, a value out of range, a text too long,
a change outside the scope, an unreadable file); then no write was sent.
)";

constexpr std::array<OptionDef, 7> kOptions{{
    kPcapOption,
    kTargetOption,
    kWithSecretsOption,
    {"from", 0, true, false},
    {"set", 0, true, true},
    {"scope", 0, true, false},
    {"dry-run", 0, false, false},
}};
constexpr std::array<std::string_view, 1> kArgNames{"MAC"};

using config::WriteScope;
using proto::Generation;

// One --set, split but not converted: the value stays text until config::Set puts it into the
// configuration.
struct Assignment {
    std::string field, value;
};

// Goes from the checks that need no module, through the read, to building wanted and sending it.
// module stays as it was read, so that Diff and WriteRefusals can compare the two sides.
int Run(const Command& self, const ParsedArgs& args) {
    // Everything that can be checked without the module, before anything is sent.
    const auto mac = MacArgument(args.positionals()[0]);
    if (!mac) return UsageError(self, mac.error().message);

    // Scopes are compared by address further down, so FindWriteScope("all") must give the same
    // object as WriteAllScope(); a second object with equal contents would count as a narrower
    // scope and be refused for a legacy module.
    const WriteScope* scope = &config::WriteAllScope();
    if (const auto name = args.Get("scope")) {
        scope = config::FindWriteScope(*name);
        if (scope == nullptr) {
            return UsageError(self, "--scope \"" + *name + "\": expected one of " + config::WriteScopeNames());
        }
    }

    // At most one of the two files is filled, chosen by the form of the path. Without --from
    // fileGeneration stays empty, and an empty optional equals no generation, so the checks on it
    // are then passed over.
    std::optional<proto::ModuleConfig> cfgFile;
    std::optional<config::Json> jsonFile;
    std::optional<Generation> fileGeneration;
    const auto from = args.Get("from");
    if (from) {
        if (IsJsonPath(*from)) {
            const auto text = base::ReadWholeFile(*from);
            if (!text) return InputError(self, text.error().message);
            auto json = config::ParseJson(*text);
            if (!json) return InputError(self, *from + ": not valid JSON: " + json.error().message);
            // Its own consistency (generation, raw, every value) before the module is asked.
            auto alone = config::CheckJsonAlone(*json);
            if (!alone) return InputError(self, *from + ": " + alone.error().message);
            fileGeneration = *alone;
            jsonFile = std::move(*json);
        } else {
            auto file = config::ReadCfgFile(*from);
            if (!file) return InputError(self, file.error().message);
            fileGeneration = file->generation();
            cfgFile = std::move(*file);
        }
    }

    std::vector<Assignment> sets;
    for (const std::string& s : args.All("set")) {
        // The split is at the first '=', so the value may hold more of them: "name=a=b" is the
        // field name with the value a=b. "name=" gets through this test with an empty value, while
        // "=x" has no field and is refused.
        const auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0) return UsageError(self, "--set \"" + s + "\": expected FIELD=VALUE");
        Assignment a{s.substr(0, eq), s.substr(eq + 1)};
        // Only what needs no module; the rest is judged on the configuration built from the module's.
        if (auto refusal = config::TypedChangeProblem(a.field, a.value, {fileGeneration, nullptr}))
            return InputError(self, refusal->text);
        sets.push_back(std::move(a));
    }
    if (!from && sets.empty()) return UsageError(self, "nothing to write: give --from FILE or --set FIELD=VALUE");
    // This can only catch a legacy file. With --set alone the generation is unknown until the
    // module has been read, so the same rule is tested again after the read.
    if (fileGeneration == Generation::Legacy && scope != &config::WriteAllScope()) {
        return UsageError(self, "--scope " + std::string(scope->name) + ": a legacy module takes only --scope all");
    }

    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);

    // The module's configuration, which the file and the values change.
    const auto read = ReadModule(self, *setup, *mac);
    if (!read) return Fail(self, DescribeFailure(read.error(), *mac, *setup), kExitFailed);
    const proto::ModuleConfig& module = read.value();
    const Generation g = module.generation();

    if (fileGeneration && *fileGeneration != g) {
        return InputError(self, *from + ": " + config::OtherGenerationMessage(*fileGeneration, *mac, g));
    }
    if (g == Generation::Legacy && scope != &config::WriteAllScope()) {
        return InputError(self, config::LegacyScopeMessage(*scope, *mac, "--scope"));
    }

    std::vector<std::string> notes;
    proto::ModuleConfig wanted = module;
    // ApplyCfg and ApplyJsonOnto both start from module, and their result replaces wanted whole.
    // They therefore have to run before the --set loop, whose changes they would discard.
    if (cfgFile) wanted = config::ApplyCfg(module, *cfgFile, notes);
    if (jsonFile) {
        auto applied = config::ApplyJsonOnto(module, *jsonFile, *from + ": ", notes);
        if (!applied) return InputError(self, applied.error().message);
        wanted = std::move(*applied);
    }
    // Each value goes onto the result so far: with Line-1 in the file, then --set name=Line-2 and
    // --set name=Line-3, wanted ends with Line-3. A refused value returns at once, when only the
    // local wanted has been touched.
    for (const Assignment& a : sets) {
        if (auto s = config::Set(wanted, a.field, a.value); !s) return InputError(self, s.error().message);
    }
    // *from is read only when there are notes, and only the two file branches are given the list
    // to fill, so --from is present whenever this loop has work.
    for (const std::string& note : notes) Note(self, *from + ": " + note);

    auto changes = config::Diff(module, wanted);
    if (!changes) return InputError(self, changes.error().message);
    // Returns before WriteRefusals, so the write rules are not applied when nothing differs: on a
    // current module, setting the name it already has succeeds even with --scope port1.
    if (changes->empty()) {
        Note(self, "no changes; nothing written");
        return kExitOk;
    }
    // WriteRefusals gives a list and JoinProblems makes one text of it, so the user sees the
    // reasons together. An empty text means that the write may go ahead; changing name under
    // --scope port1 is one case that fills it.
    const std::string refusals =
        config::JoinProblems(config::WriteRefusals(*changes, module, wanted, *scope, "--scope"));
    if (!refusals.empty()) return InputError(self, refusals);
    for (const config::Change& c : *changes) std::printf("%s\n", Printable(config::FormatChange(c)).c_str());
    std::fflush(stdout);
    // Comes after the refusals, so a dry run fails on the same input as a real write would.
    if (args.Has("dry-run")) {
        Note(self, "dry run; nothing written");
        return kExitOk;
    }

    // Starts as a failure, so that a run in which neither the lambda nor RunJob supplies a result
    // is reported as no answer and not as success.
    orb::Result<std::uint8_t> ack = orb::MakeError(orb::ErrorKind::NoAnswer);
    {
        Progress progress("writing " + proto::FormatMac(*mac) + "...");
        const auto never = RunJob(
            self, *setup, "write", [&](client::Session& session) { ack = session.Write(wanted, scope->command, *mac); },
            &progress);
        // The lambda fills ack through its reference. When RunJob hands back a result of its own,
        // that one replaces whatever ack holds.
        if (never) ack = *never;
    }
    // A stop has two outcomes, told apart by unsent: before sending, the module is unchanged;
    // after it, the module may or may not have taken the write. Both end with kExitFailed, since
    // neither is a confirmed write.
    if (!ack && ack.error().kind == orb::ErrorKind::Stopped)
        return Fail(self,
                    ack.error().unsent ? "interrupted; nothing was written"
                                       : "interrupted: the write to " + proto::FormatMac(*mac) +
                                             " was sent; its result is unknown (read the module to see)",
                    kExitFailed);
    if (!ack) return Fail(self, DescribeFailure(ack.error(), *mac, *setup), kExitFailed);
    // Both failure paths have returned by now, so ack holds a value and may be dereferenced. The
    // number is that of the entries in changes: one reads "1 change", three read "3 changes".
    Note(self, proto::FormatMac(*mac) + ": written (" + std::string(scope->name) + ", " +
                   std::to_string(changes->size()) + (changes->size() == 1 ? " change" : " changes") +
                   ", acknowledged)" + (client::AckReboots(*ack) ? "; the module restarts" : ""));
    return kExitOk;
}

}  // namespace

// kHelp and c are function statics, built on the first call in that order because c is made from
// kHelp. They live until the program ends, so the returned reference stays valid.
const Command& WriteCommand() {
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Target(), help::Pcap("login passwords are blanked in it"),
                       help::WithSecretsInCapture(), help::Adapter(), help::Help(), kHelpEnd});
    static const Command c{"write", "change one module's configuration and write it", kHelp, kOptions, kArgNames, 1, 1,
                           Run};
    return c;
}

}  // namespace orb::cli
