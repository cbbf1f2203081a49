// An apply's report as JSON: what `orbtallix apply --json` prints and what
// serve's apply job ends with.
#pragma once

#include "config/fields.h"
#include "fleet/apply.h"

namespace orb::fleet {

// {"modules": [{"mac", "generation", "name", "outcome", "changes", "reason",
// "strange"}], "summary": {...}, "error" when the socket failed}.
config::Json ReportJson(const ApplyReport& report);

// One module's step (ApplyOptions::onModule) as serve's progress event
// carries it: {"mac", "generation", "name", "step", "final", "outcome",
// "outcome_words" {"en", "zh"}, "changes", "written", "acknowledged",
// "reason", "strange", "refusals" [{"field", "kind", "text", "text_zh"}],
// "text" (the command line's line for the module)}.
config::Json ModuleProgressJson(const ModuleProgress& progress);

}  // namespace orb::fleet
