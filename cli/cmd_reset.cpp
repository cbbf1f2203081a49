// orbtallix reset: restore one module's factory settings.
#include <cstdio>

#include "cli/commands.h"
#include "cli/help_fragments.h"
#include "cli/job.h"
#include "cli/link.h"
#include "cli/mac_arg.h"
#include "cli/module_io.h"
#include "cli/progress.h"
#include "protocol/mac.h"

namespace orb::cli {

namespace {

// Sends a factory reset to one module and reports whether it was acknowledged. With several
// adapters a read has to succeed first, and if it fails no reset leaves this host. The reset
// itself runs as a job on a session, and its outcome, or the reason the job never ran, ends up in
// one result that chooses the message and the exit status. An interrupted run says whether the
// request had already gone out.
constexpr std::string_view kHelpStart = R"(Usage: orbtallix reset MAC [-a ADAPTER]
Restore the factory settings of the module with this MAC address. The
request goes out with the current modules' signature, as the window sends
it; the module acknowledges it. Legacy modules do not take a factory reset
and leave it unanswered.

Options:
)";
constexpr std::string_view kHelpEnd = R"(
Exit status: 0 when the module acknowledged the reset, 1 when it did not
answer within the engine's wait (2 s), answered something else, or the
socket failed, 2 on bad usage (a malformed MAC, an unknown adapter).
)";

constexpr std::array<std::string_view, 1> kArgNames{"MAC"};
constexpr std::array<OptionDef, 2> kOptions{kPcapOption, kTargetOption};

int Run(const Command& self, const ParsedArgs& args) {
    const auto mac = MacArgument(args.positionals()[0]);
    if (!mac) return UsageError(self, mac.error().message);
    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);

    // With several adapters the reset goes out only where the module
    // answers: a read on each first finds it.
    if (setup->adapters.size() > 1) {
        // Only the success of this read matters here; the configuration is not used afterwards.
        // With a single adapter the step is skipped.
        const auto found = ReadModule(self, *setup, *mac);
        if (!found) {
            // Either wording ends by saying that no reset was sent, so the user knows the settings
            // are untouched.
            const std::string why = found.error().kind == orb::ErrorKind::Stopped
                                        ? "interrupted; no reset was sent"
                                        : DescribeFailure(found.error(), *mac, *setup) + "; no reset was sent";
            return Fail(self, why, kExitFailed);
        }
    }
    // Begins as a failure so that success can come only from the module's acknowledgement,
    // assigned inside the job.
    orb::Result<std::uint8_t> ack = orb::MakeError(orb::ErrorKind::NoAnswer);
    {
        Progress progress("resetting " + proto::FormatMac(*mac) + "...");
        // The job fills ack by reference. What RunJob returns is set only when the job did not
        // run, and it then replaces the starting value.
        const auto never = RunJob(
            self, *setup, "reset", [&](client::Session& session) { ack = session.Reset(*mac); }, &progress);
        if (never) ack = *never;
    }
    if (!ack) {
        std::string why = DescribeFailure(ack.error(), *mac, *setup);
        // Silence may simply mean a legacy module, so the hint is added for this kind of failure
        // alone.
        if (ack.error().kind == orb::ErrorKind::NoAnswer) why += "; legacy modules do not answer a factory reset";
        // Replaces the text built above. The unsent flag separates a stop before the request went
        // out, when nothing has changed, from one after it, when the module may have reset without
        // the answer being heard.
        if (ack.error().kind == orb::ErrorKind::Stopped)
            why = ack.error().unsent ? "interrupted; no reset was sent"
                                     : "interrupted: the reset was sent; its result is unknown";
        return Fail(self, why, kExitFailed);
    }
    Note(self, proto::FormatMac(*mac) + ": factory settings restored");
    return kExitOk;
}

}  // namespace

// Registers the command with exactly one positional argument, the MAC that Run reads without
// checking the count.
const Command& ResetCommand() {
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Target(), help::Pcap(), help::Adapter(), help::Help(), kHelpEnd});
    static const Command c{"reset", "restore one module's factory settings", kHelp, kOptions, kArgNames, 1, 1, Run};
    return c;
}

}  // namespace orb::cli
