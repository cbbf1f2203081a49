// Applying a plan to many modules at once over one socket: search, read
// every selected module, write only those whose configuration changes
// (sent once), wait out their reboot, read them again and check that every
// planned field holds. Plain C++: no Qt here.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/session.h"
#include "config/diff.h"
#include "config/option_words.h"
#include "config/ui_texts.h"
#include "config/write_rules.h"
#include "fleet/plan.h"

namespace orb::fleet {

struct ModuleProgress;

// The bounds of an apply's options, as every front end takes them: the
// requests in flight (--parallel) and the wait for a restart (--reboot-wait).
inline constexpr config::OptionBound kParallel{1, 1024, false};
inline constexpr config::OptionBound kRebootWait{0, 120, true};

struct ApplyOptions {
    bool dryRun = false;
    std::size_t parallel = 64;  // requests in flight at most
    int readResends = 3;        // a read is asked again on silence
    // After an acknowledged write that reboots the module (and after a write
    // with no acknowledgement), the verify read starts this much later, and
    // is asked again every verifyInterval until verifyWindow has passed.
    std::chrono::milliseconds rebootWait{5000};
    std::chrono::milliseconds verifyInterval{1000};
    std::chrono::milliseconds verifyWindow{20000};
    std::function<bool()> stopRequested;               // true: the reboot wait ends early
    std::function<void(const std::string&)> progress;  // each stage's line, for a terminal
    // Each module as its steps end, as values (ModuleProgress, below); on
    // the caller's thread, in step order.
    std::function<void(const ModuleProgress&)> onModule;
};

enum class ModuleOutcome { Unchanged, Changed, WouldChange, Failed, ChangedAckWrong, Interrupted };
// "unchanged", "changed", "would change", "failed", "changed, acknowledgement
// wrong" (the verify read shows the change, the acknowledgement did not echo
// what was sent), "interrupted" (the reason says what was sent).
const char* OutcomeName(ModuleOutcome o);
// The window's words for it, in both languages (config/ui_texts.h).
config::UiText OutcomeText(ModuleOutcome o);

struct ModuleReport {
    proto::Mac mac{};
    proto::Generation generation = proto::Generation::Current;
    std::string name;     // as listed by the search
    std::string adapter;  // the interface the search heard it on: every request goes out there
    ModuleOutcome outcome = ModuleOutcome::Unchanged;
    std::vector<config::Change> changes;
    std::string reason;  // Failed, ChangedAckWrong, Interrupted: why, and what was sent
    // How the module answered strangely (answers under its MAC that were not
    // its own, differing repeats, a bad echo taken over), or "". Such a
    // module was asked again alone and only that answer was believed.
    std::string strange;
    // Why the write rules refuse its planned configuration, one problem per
    // entry, each naming its field (then nothing was written to any module).
    std::vector<config::Problem> refusals;
};

// A module's line as `orbtallix apply` prints it: "MAC  generation  name
// outcome (N fields): reason [answered strangely: ...; asked again alone]".
std::string ModuleLine(const ModuleReport& module);

// Where one module stands, told as each of its steps ends:
// - Read: read and judged; final unless its write follows (outcome changed);
// - Refused: the plan may not be written (its own `refusals`, or another
//   module's); nothing was written anywhere;
// - Written: its write went out (or could not: then final, failed);
// - Done: verified, failed or interrupted: its outcome as the report has it.
enum class ModuleStep { Read, Refused, Written, Done };
const char* StepName(ModuleStep step);  // "read", "refused", "written", "done"

struct ModuleProgress {
    ModuleStep step = ModuleStep::Read;
    ModuleReport module;   // as far as known after the step
    bool final = false;    // nothing more comes for this module
    bool written = false;  // its changes were sent (`module.changes`)
    bool acknowledged = false;
};

struct ApplyReport {
    std::vector<ModuleReport> modules;  // in the order of the search (or of the plan's list)
    std::size_t changed = 0, unchanged = 0, failed = 0, wouldChange = 0, ackWrong = 0, interrupted = 0;
    std::size_t writesSent = 0;       // write requests that went out
    double seconds = 0;               // the whole run
    double rebootWaitSeconds = 0;     // of which waiting for modules to come back
    std::optional<orb::Error> fatal;  // the socket failed: nothing (more) could be done
};

// An error result is a bad plan for this network, every problem on a line
// of its own: a selected or named MAC that the search did not find, a
// module's own field that its generation lacks, two modules that would share
// an IP (nothing read then), or a planned configuration that may not be
// written (an address refused by config/write_rules.h, checked for every
// module after the read). Nothing was written then.
orb::Result<ApplyReport> Apply(client::Session& session, const Plan& plan, const ApplyOptions& options = {});

}  // namespace orb::fleet
