// An apply's report as JSON: what `orbtallix apply --json` prints and what
// serve's apply job ends with.
#pragma once

#include "config/fields.h"
#include "fleet/apply.h"

namespace orb::fleet {

// {"modules": [{"mac", "generation", "name", "outcome", "changes", "reason",
// "strange"}], "summary": {...}, "error" when the socket failed}.
config::Json ReportJson(const ApplyReport& report);

}  // namespace orb::fleet
